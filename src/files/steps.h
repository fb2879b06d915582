// The steps the file layer's algorithms share. Only the file layer uses
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/error.h"
#include "files/open.h"
#include "files/system.h"

namespace files::steps {

// Writes all of `text`, going on after short writes; 0 or the error.
int write_all(sys::file f, std::string_view text);

// Makes the entry of the file `path` in its folder `dir` durable.
io_result folder_synced(const sys::folder& dir, std::string_view path);

// Reads up to `size` bytes from the start of an open file into `to`, fewer
// only at its end; 0 or the error.
int read_head(sys::file f, char* to, std::size_t size, std::size_t& got);

}  // namespace files::steps
