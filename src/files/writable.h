// What a writing operation makes sure of, under its lock, before its first
// change: that every file it writes can be written to the end.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "files/error.h"
#include "files/system.h"

namespace files {

// A file a writing operation reads or writes: the path it opens, the name
// its messages give the file, and whether it writes the file.
struct file_use {
    std::string path;
    std::string name;
    bool written = false;
};

// The files a writing operation has made sure of, held where another
// program could block their change (Windows) until the operation lets go.
class held_files {
  public:
    held_files() = default;
    ~held_files() { release(); }
    held_files(const held_files&) = delete;
    held_files& operator=(const held_files&) = delete;

    // Opens each of `files` as a reader does (open_file with links::trusted)
    // and decides from the open files: each file written is missing or a
    // file (not a folder, a FIFO or a device; a link only where its folder
    // trusts it) that may be written (check_writable) by this account; the
    // files that are there are different files (device and inode, or the
    // volume and file id); and each file written is held, where the system
    // lets another program block its change, until release(). A file only
    // read that is no file, or that another program holds, is left to the
    // operation. The first refusal, or the first failure to look at a file;
    // on failure nothing is held.
    [[nodiscard]] io_result make_sure_of(std::span<const file_use> files);

    // Lets go of the files held: a file that is still open cannot be
    // replaced on Windows, so an operation calls it before its first
    // replacement.
    void release();

  private:
    std::vector<sys::file> held_;
};

}  // namespace files
