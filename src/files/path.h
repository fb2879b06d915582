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

// True when `path` does not start from the working folder: it begins with
// a separator, or (Windows) with a drive.
inline bool is_absolute(std::string_view path) {
    if (!path.empty() && sys::path_separators.find(path.front()) != std::string_view::npos) {
        return true;
    }
#if defined(_WIN32)
    return path.size() >= 2 && path[1] == ':';
#else
    return false;
#endif
}

}  // namespace files
