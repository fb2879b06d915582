// Paths as the file layer names files and folders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/system.h"

namespace files {

// The folder part of a path: up to and including its last separator, empty
// for a bare name in the working folder.
inline std::string folder_of(std::string_view path) {
    const std::size_t last = path.find_last_of(sys::path_separators);
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

}  // namespace files
