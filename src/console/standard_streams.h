// The C library's standard streams as the console's bytes: all of them on
// POSIX, and on Windows whatever is not a console (a file, a pipe). Only
// the terminal_*.cpp files use these.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/terminal.h"

namespace console::terminal::streams {

// The errno of the read that failed.
inline int read_error = 0;

// The program reads standard input from one thread only, so the stream
// need not be locked for each byte.
inline int get_byte() {
#if defined(_WIN32)
    return _getc_nolock(stdin);
#else
    return getc_unlocked(stdin);
#endif
}

inline int get() {
    while (true) {
        const int c = get_byte();
        if (c != EOF) {
            return c;
        }
        if (std::ferror(stdin) == 0) {
            return end_of_input;
        }
        // A signal handler that let the read be cut short is no failure.
        if (errno != EINTR) {
            read_error = errno != 0 ? errno : EIO;
            return read_failed;
        }
        std::clearerr(stdin);
    }
}

inline void unget(int byte) {
    std::ungetc(byte, stdin);
}

inline std::string input_failure() {
    return std::strerror(read_error);
}

inline void put(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

inline void flush() {
    std::fflush(stdout);
}

inline bool written_whole(std::string& failure) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        failure = std::strerror(errno);
        return false;
    }
    return true;
}

inline void put_error(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

}  // namespace console::terminal::streams
