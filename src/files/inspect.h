// What kind of file system holds a folder, which the folder check reports:
// whether the lock reaches copies of the program on other machines. One
// implementation per system, beside its primitives (system_posix.cpp,
// system_windows.cpp).
#pragma once

#include <string>

namespace files::inspect {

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
