/*
 * Passes file primitives on to the native system while counting them, so that a test can make the
 * n-th one fail, and models what the disk would keep. Apart from close_folder and a read_at turned
 * away by its offset, a call first asks fails(), and the real primitive normally runs only if that
 * lets it. Opens, renames and removals change names_; sync and sync_folder copy the present state
 * into the durable maps. A power-cut test arms the fault, runs the operation, closes its files,
 * and then calls lose_what_was_not_synced() to rebuild the folder from those maps.
 */
#include "files/faulty_system.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using files::sys::file;

namespace {

// Every file the tests use lives in the working folder: a path is known by
// its last part.
std::string base_of(const char* name) {
    return fs::path(name).filename().string();
}

}  // namespace

faulty_system::faulty_system() : real_(files::sys::native()) {
    learn_folder();
}

// Goes to real_ directly, so these calls are not counted and work even after a power cut. A file
// that cannot be opened gives an empty string, the same as an empty file.
std::string faulty_system::content_of(const std::string& name) {
    // Read as the file layer reads, sharing every right: a file that an
    // operation holds for writing (on Windows) shuts out opens that do not
    // share its deletion.
    std::string text;
    files::sys::folder dir;
    if (real_.open_folder("", dir) != 0) {
        return text;
    }
    file f;
    files::sys::file_status status;
    if (real_.open_in(dir, name.c_str(), files::sys::open_mode::read, 0, f, status) == 0) {
        char chunk[4096];
        std::size_t got = 0;
        while (real_.read(f, chunk, sizeof chunk, got) == 0 && got > 0) {
            text.append(chunk, got);
        }
        (void)real_.close(f);
    }
    real_.close_folder(dir);
    return text;
}

// next_node_ is not reset, so a number from before is not given to another file. Open files are
// forgotten too, which is why they must be closed first.
void faulty_system::learn_folder() {
    names_.clear();
    durable_content_.clear();
    open_nodes_.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        if (entry.is_regular_file()) {
            const int node = next_node_++;
            names_[entry.path().filename().string()] = node;
            durable_content_[node] = content_of(entry.path().filename().string());
        }
    }
    durable_names_ = names_;
}

// Arming also ends an earlier power cut. code_ is shared with fail_reads_from, so whichever is
// called last sets the error for both.
void faulty_system::arm(fault kind, unsigned long n, int code) {
    armed_ = kind;
    countdown_ = n;
    code_ = code;
    struck_ = false;
    dead_ = false;
}

bool faulty_system::fails(int& err) {
    if (dead_) {
        err = EIO;
        return true;
    }
    // The order of the tests matters: a short transfer leaves before the countdown is touched, as
    // cut_short() counts it over reads and writes alone. With n = 3 the countdown goes 2, 1, 0,
    // and the third call fails.
    if (armed_ == fault::none || armed_ == fault::short_transfer || --countdown_ != 0) {
        return false;
    }
    struck_ = true;
    dead_ = armed_ == fault::power_cut;
    armed_ = fault::none;
    err = dead_ ? EIO : code_;
    return true;
}

bool faulty_system::cut_short() {
    if (armed_ != fault::short_transfer || --countdown_ != 0) {
        return false;
    }
    struck_ = true;
    armed_ = fault::none;
    return true;
}

void faulty_system::lose_what_was_not_synced() {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        if (entry.is_regular_file()) {
            fs::remove(entry.path());
        }
    }
    // A rename without a folder sync leaves the old name on its old node, so the old content comes
    // back. A name that was synced while its file was not has no content recorded, and operator[]
    // makes it an empty file.
    for (const auto& [name, node] : durable_names_) {
        std::ofstream(name, std::ios::binary) << durable_content_[node];
    }
    dead_ = false;
    learn_folder();
}

void faulty_system::opened(const char* name, const file& f, bool made) {
    const std::string base = base_of(name);
    auto known = names_.find(base);
    // A file made under a known name gets a new node, so syncing it cannot change the durable
    // content of the one it replaced.
    if (made || known == names_.end()) {
        known = names_.insert_or_assign(base, next_node_++).first;
    }
    open_nodes_[f.id] = known->second;
}

int faulty_system::open_folder(const char* path, files::sys::folder& dir) {
    int err = 0;
    return fails(err) ? err : real_.open_folder(path, dir);
}

void faulty_system::close_folder(files::sys::folder& dir) {
    real_.close_folder(dir);
}

int faulty_system::folder_status(const files::sys::folder& dir, files::sys::file_status& status) {
    int err = 0;
    return fails(err) ? err : real_.folder_status(dir, status);
}

int faulty_system::open_in(const files::sys::folder& dir, const char* name,
                           files::sys::open_mode mode, std::uint32_t create_mode, file& f,
                           files::sys::file_status& status) {
    int err = 0;
    if (fails(err) || (err = real_.open_in(dir, name, mode, create_mode, f, status)) != 0) {
        return err;
    }
    using files::sys::open_mode;
    opened(name, f,
           mode == open_mode::create || mode == open_mode::create_append ||
               mode == open_mode::create_lock);
    return 0;
}

int faulty_system::link_in(const files::sys::folder& dir, const char* name,
                           files::sys::link_status& link) {
    int err = 0;
    return fails(err) ? err : real_.link_in(dir, name, link);
}

int faulty_system::status_in(const files::sys::folder& dir, const char* name,
                             files::sys::file_status& status) {
    int err = 0;
    return fails(err) ? err : real_.status_in(dir, name, status);
}

int faulty_system::read(file f, char* to, std::size_t size, std::size_t& got) {
    int err = 0;
    if (fails(err)) {
        return err;
    }
    // At least one byte is asked for, since a read that got none would look like the end of the
    // file.
    return real_.read(f, to, cut_short() ? std::max<std::size_t>(1, size / 2) : size, got);
}

int faulty_system::read_at(file f, std::int64_t offset, char* to, std::size_t size,
                           std::size_t& got) {
    int err = 0;
    // With a limit of 100, 10 bytes at offset 90 pass and 11 fail. This comes before fails(), so
    // such a read is not counted and does not set struck_.
    if (fail_reads_from_ >= 0 && offset + static_cast<std::int64_t>(size) > fail_reads_from_) {
        return code_;
    }
    return fails(err) ? err : real_.read_at(f, offset, to, size, got);
}

int faulty_system::write(file f, std::string_view text, std::size_t& wrote) {
    int err = 0;
    if (fails(err)) {
        return err;
    }
    if (cut_short()) {
        text = text.substr(0, std::max<std::size_t>(1, text.size() / 2));
    }
    return real_.write(f, text, wrote);
}

int faulty_system::size(file f, std::int64_t& bytes) {
    int err = 0;
    return fails(err) ? err : real_.size(f, bytes);
}

int faulty_system::truncate(file f, std::int64_t bytes) {
    int err = 0;
    return fails(err) ? err : real_.truncate(f, bytes);
}

int faulty_system::sync(file f) {
    int err = 0;
    if (fails(err) || (err = real_.sync(f)) != 0) {
        return err;
    }
    // What the file holds now outlasts a power cut; it is found under the
    // name that stands for its node.
    const auto node = open_nodes_.find(f.id);
    if (node != open_nodes_.end()) {
        // Only content becomes durable here; a new file's name is still lost in a power cut until
        // sync_folder() copies names_.
        for (const auto& [name, named] : names_) {
            if (named == node->second) {
                durable_content_[named] = content_of(name);
            }
        }
    }
    return 0;
}

int faulty_system::close(file& f) {
    int err = 0;
    // A failure is noted but the real close still runs, so files can be closed after a power cut.
    const bool failed = fails(err);
    open_nodes_.erase(f.id);
    // The file is closed even when the close reports an error.
    const int closed = real_.close(f);
    return failed ? err : closed;
}

int faulty_system::take_status(file f, const files::sys::file_status& status) {
    int err = 0;
    return fails(err) ? err : real_.take_status(f, status);
}

int faulty_system::lock(file f, bool wait) {
    int err = 0;
    return fails(err) ? err : real_.lock(f, wait);
}

int faulty_system::rename_in(const files::sys::folder& dir, const char* from, const char* to) {
    int err = 0;
    if (fails(err) || (err = real_.rename_in(dir, from, to)) != 0) {
        return err;
    }
    const auto moved = names_.find(base_of(from));
    if (moved != names_.end()) {
        const int node = moved->second;
        names_.erase(moved);
        names_[base_of(to)] = node;
    }
    return 0;
}

int faulty_system::remove_in(const files::sys::folder& dir, const char* name) {
    int err = 0;
    if (fails(err) || (err = real_.remove_in(dir, name)) != 0) {
        return err;
    }
    // durable_names_ keeps the name, so a power cut before the next folder sync brings the file
    // back.
    names_.erase(base_of(name));
    return 0;
}

int faulty_system::exists(const char* name) {
    int err = 0;
    return fails(err) ? err : real_.exists(name);
}

int faulty_system::real_folder(const char* path, std::string& real) {
    int err = 0;
    return fails(err) ? err : real_.real_folder(path, real);
}

int faulty_system::may_write(const files::sys::folder& dir, const char* name, file f) {
    int err = 0;
    return fails(err) ? err : real_.may_write(dir, name, f);
}

int faulty_system::hold_for_writing(const files::sys::folder& dir, const char* name, file& held) {
    int err = 0;
    return fails(err) ? err : real_.hold_for_writing(dir, name, held);
}

int faulty_system::sync_folder(const files::sys::folder& dir) {
    int err = 0;
    if (fails(err) || (err = real_.sync_folder(dir)) != 0) {
        return err;
    }
    durable_names_ = names_;
    return 0;
}
