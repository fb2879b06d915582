/*
 * Repeats the system's partial transfers until the whole text or buffer is done, and turns a
 * failed folder sync into an io_error.
 */
#include "files/steps.h"

namespace files::steps {

int write_all(sys::file f, std::string_view text) {
    while (!text.empty()) {
        std::size_t wrote = 0;
        if (const int err = sys::write(f, text, wrote)) {
            return err;
        }
        // Ends because a successful write takes at least one byte.
        text.remove_prefix(wrote);
    }
    return 0;
}

io_result folder_synced(const sys::folder& dir, std::string_view path) {
    if (const int err = sys::sync_folder(dir)) {
        // An empty path means the working folder, so the error names it ".".
        return io_error{std::string(path), dir.path.empty() ? "." : dir.path, io_step::sync, err};
    }
    return std::nullopt;
}

int read_head(sys::file f, char* to, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        std::size_t n = 0;
        if (const int err = sys::read(f, to + got, size - got, n)) {
            return err;
        }
        // The end is no error: a 10-byte file read with size 16 returns 0 with got at 10.
        if (n == 0) {
            break;
        }
        got += n;
    }
    return 0;
}

}  // namespace files::steps
