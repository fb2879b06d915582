#include "files/steps.h"

#include <cerrno>

#include "files/path.h"

namespace files::steps {

int write_all(sys::file f, std::string_view text) {
    while (!text.empty()) {
        std::size_t wrote = 0;
        if (const int err = sys::write(f, text, wrote)) {
            return err;
        }
        text.remove_prefix(wrote);
    }
    return 0;
}

io_result folder_synced(std::string_view path) {
    const std::string folder = folder_of(path);
    if (const int err = sys::sync_folder(folder.c_str())) {
        return io_error{std::string(path), folder.empty() ? "." : folder, io_step::sync, err};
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
        if (n == 0) {
            break;
        }
        got += n;
    }
    return 0;
}

io_result failed_open(const std::string& name, int err, bool& missing) {
    std::string target;
    if (err != ENOENT) {
        return io_error{name, "", io_step::open, err};
    }
    if (sys::read_link(name.c_str(), target) == 0) {
        return io_error{name, target, io_step::follow, ENOENT};
    }
    missing = true;
    return std::nullopt;
}

}  // namespace files::steps
