// What a look at a folder's entries tells without opening them for work:
// what stands under a name, who owns it, whom its permission bits let in,
// and what kind of file system holds a folder. The folder check reads
// them; nothing here changes a file. One implementation per system
// (inspect_posix.cpp, inspect_windows.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace files::inspect {

enum class kind { missing, regular, folder, link, fifo, device, other };

// What stands under a name. `owner` is -1 where the system has no numeric
// owners; `mode` holds the permission bits on POSIX, 0 elsewhere.
struct entry {
    kind what = kind::missing;
    std::int64_t owner = -1;
    std::uint32_t mode = 0;
    // The file's identity on its device: two names with the same identity
    // are one file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool read_only = false;
};

// The entry under `name` itself (a link is a link), or with `follow` the
// entry a link leads to. 0 or the system's error number; a missing name is
// kind::missing and 0.
[[nodiscard]] int look(const char* name, bool follow, entry& out);

// The account running the program, -1 where the system has no numeric one.
std::int64_t this_account();

// Whether this account may write the existing file `name` (effective ids).
bool may_write(const char* name);

// The file system that holds `folder` ("" for the working folder): its
// name as the system calls it, and whether the locks taken on it reach
// copies of the program on other machines that share it. `shared` is true
// for a network share.
struct file_system {
    std::string name;
    bool shared = false;
    bool locks_reach_others = true;
};
[[nodiscard]] int file_system_of(const char* folder, file_system& out);

}  // namespace files::inspect
