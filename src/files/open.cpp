/*
 * Opens a file by walking its chain of links one hop at a time, so that a link is judged before it
 * is followed. A hop opens the folder part first and looks up the last name within that open
 * folder; a link there gives the path for the next hop. locate() takes the same walk to learn
 * where the file is or would be, without opening it.
 */
#include "files/open.h"

#include <cerrno>
#include <utility>

#include "files/path.h"

namespace files {
namespace {

// How often a look at a link is tried again when the name changed under
// it between two calls.
constexpr int change_tries = 8;

// Decides what ENOENT means at the first hop of open(): a failure in these modes, a missing file
// in the others.
bool creates(sys::open_mode mode) {
    return mode == sys::open_mode::create || mode == sys::open_mode::create_append ||
           mode == sys::open_mode::create_lock;
}

struct folder_closer {
    void operator()(const sys::folder* dir) const {
        sys::folder closing = *dir;
        sys::close_folder(closing);
        delete dir;  // NOLINT(cppcoreguidelines-owning-memory)
    }
};

// The link under `name` of `dir`, where `path` (the name as the operation
// gave it) leads: the next place to look for the file at `at`, or the
// failure. Nothing when the name is no link (any more).
io_result next_hop(const shared_folder& dir, const std::string& name, const std::string& path,
                   std::string& at, bool& was_link) {
    was_link = false;
    sys::link_status link;
    int err = EAGAIN;
    for (int tries = 0; err == EAGAIN && tries < change_tries; ++tries) {
        err = sys::link_in(*dir, name.c_str(), link);
    }
    // EINVAL means the name is no link, ENOENT that it is gone. Neither fails here: open() tries
    // the name again and learns which it is, and locate() ends its walk there.
    if (err == EINVAL || err == ENOENT) {
        return std::nullopt;
    }
    if (err != 0) {
        return io_error{path, "", io_step::look, err};
    }
    if (!link.trusted) {
        return io_error{path, link.target, io_step::follow, 0, refusal::foreign_link};
    }
    was_link = true;
    // A relative target counts from the link's own folder: from "data/log", the target "old/log"
    // leads to "data/old/log".
    at = is_absolute(link.target) ? link.target : folder_of(at) + link.target;
    return std::nullopt;
}

}  // namespace

io_result open_folder(const std::string& path, shared_folder& dir) {
    sys::folder opened;
    if (const int err = sys::open_folder(path.c_str(), opened)) {
        return io_error{path.empty() ? "." : path, "", io_step::open, err};
    }
    dir = shared_folder(new sys::folder(std::move(opened)), folder_closer{});
    return std::nullopt;
}

void open_file::close() {
    if (file_.is_open()) {
        (void)sys::close(file_);  // a writer closes its file itself, to hear of a failure
    }
}

// Closes first, since some refusals come only after open_in() has opened the file.
io_result open_file::refuse(refusal why, std::string through) {
    close();
    return io_error{path_, std::move(through), io_step::open, 0, why};
}

io_result open_file::open(const std::string& path, sys::open_mode mode, links follow,
                          std::uint32_t create_mode) {
    close();
    path_ = path;
    missing_ = false;
    met_link_ = false;
    std::string at = path;
    for (int hop = 0;; ++hop) {
        const std::string folder = folder_of(at);
        name_ = at.substr(folder.size());
        if (io_result err = open_folder(folder, folder_)) {
            // Past the first hop a link led here, so a missing folder is a failure in every mode.
            if (hop > 0 && err->code == ENOENT) {
                return io_error{path_, at, io_step::follow, ENOENT};
            }
            if (err->code == ENOENT && !creates(mode)) {
                missing_ = true;
                return std::nullopt;
            }
            // The file, which cannot be there.
            return io_error{path_, "", io_step::open, err->code};
        }
        int err = EAGAIN;
        // The link may be replaced or removed between open_in() and next_hop(). Then next_hop()
        // finds no link, err becomes EAGAIN and the same name is opened again. A link that is
        // still there leaves ELOOP, which ends this loop and starts the next hop.
        for (int tries = 0; err == EAGAIN && tries < change_tries; ++tries) {
            err = sys::open_in(*folder_, name_.c_str(), mode, create_mode, file_, status_);
            if (err != ELOOP) {
                break;
            }
            met_link_ = true;
            if (follow == links::never) {
                return refuse(refusal::link);
            }
            bool was_link = false;
            if (io_result failed = next_hop(folder_, name_, path_, at, was_link)) {
                return failed;
            }
            // A link that was replaced by a file in the meantime: try again.
            err = was_link ? ELOOP : EAGAIN;
        }
        if (err == ELOOP) {
            // With a limit of 2, hops 0 and 1 may each follow a link, and a link at hop 2 fails;
            // this also ends links that form a circle.
            if (hop == link_limit) {
                return io_error{path_, at, io_step::follow, ELOOP};
            }
            continue;
        }
        if (err == ENOENT && hop > 0) {
            return io_error{path_, at, io_step::follow, ENOENT};
        }
        // Success without an open file: the caller must ask missing() or is_open() before using
        // it.
        if (err == ENOENT && !creates(mode)) {
            missing_ = true;
            return std::nullopt;
        }
        if (err == EISDIR) {
            return refuse(refusal::folder);
        }
        if (err != 0) {
            return io_error{path_, "", io_step::open, err};
        }
        break;
    }
    if (!status_.regular) {
        return refuse(status_.folder        ? refusal::folder
                      : status_.pipe        ? refusal::fifo
                      : status_.device_node ? refusal::device
                                            : refusal::not_a_file);
    }
    return std::nullopt;
}

io_result locate(const std::string& path, std::string& folder, std::string& name) {
    std::string at = path;
    for (int hop = 0; hop <= link_limit; ++hop) {
        folder = folder_of(at);
        name = at.substr(folder.size());
        shared_folder dir;
        if (io_result err = open_folder(folder, dir)) {
            if (hop > 0 && err->code == ENOENT) {
                return io_error{path, at, io_step::follow, ENOENT};
            }
            return err;
        }
        bool was_link = false;
        if (io_result failed = next_hop(dir, name, path, at, was_link)) {
            return failed;
        }
        if (!was_link) {
            // A plain name with no file is a valid answer, the place where one would be; only a
            // link that leads to nothing fails.
            if (hop > 0 && sys::exists(at.c_str()) == ENOENT) {
                return io_error{path, at, io_step::follow, ENOENT};
            }
            return std::nullopt;
        }
    }
    return io_error{path, at, io_step::follow, ELOOP};
}

// A link counts whether it is trusted or not; a failure to look gives false, as a missing name
// does.
bool is_link(const std::string& path) {
    const std::string folder = folder_of(path);
    shared_folder dir;
    sys::link_status link;
    return !open_folder(folder, dir) &&
           sys::link_in(*dir, path.substr(folder.size()).c_str(), link) == 0;
}

}  // namespace files
