// The system's file primitives: the few calls the file layer is written
// over, one implementation per system (system_posix.cpp,
// system_windows.cpp). Only the file layer uses them. Every call that can
// fail returns 0 or an errno value; Windows error codes are mapped to the
// errno value closest to them, so that a failure reads the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace files::sys {

// How this system ends the lines it writes itself (appended lines, the
// free-room file's rewritten lines). Lines a rewrite carries over keep
// their own ending.
#if defined(_WIN32)
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// The characters that separate the folders of a path.
#if defined(_WIN32)
inline constexpr std::string_view path_separators = "\\/";
#else
inline constexpr std::string_view path_separators = "/";
#endif

// An open file: a descriptor or a handle of the system.
struct file {
    std::intptr_t id = -1;
    bool append = false;  // every write lands at the end

    [[nodiscard]] bool is_open() const { return id != -1; }
};

// What a replacement keeps of the file it replaces, and what decides
// whether the file may be changed at all.
struct file_status {
    bool regular = true;      // a file, not a folder or a device
    bool read_only = false;   // no write permission for anyone in its mode
                              // (POSIX), or the read-only attribute (Windows)
    std::uint32_t mode = 0;   // permission bits (POSIX), attributes (Windows)
    std::int64_t owner = -1;  // user and group (POSIX); -1 where there are none
    std::int64_t group = -1;
};

// The primitives, as one interface. The file layer calls them through
// current(), so that a test can put a system of its own in between: one
// that fails a chosen call, cuts a transfer short or forgets what was not
// synced, as a crash would. Every call that can fail returns 0 or an errno
// value.
class system {
  public:
    system() = default;
    virtual ~system() = default;
    system(const system&) = delete;
    system& operator=(const system&) = delete;

    // Opens an existing file for reading. ENOENT when it does not exist.
    virtual int open_read(const char* name, file& f) = 0;
    // Opens an existing file for appending: every write lands at its end.
    virtual int open_append(const char* name, file& f) = 0;
    // Creates a file that must not exist yet (EEXIST otherwise), for writing;
    // a link under the name is never followed. With `append`, as open_append.
    // The file gets the usual mode less the umask, or with `owner_only` a mode
    // that lets no one else in, for a file that take_status() then opens up.
    virtual int create_new(const char* name, bool append, file& f, bool owner_only) = 0;

    // Reads up to `size` bytes at the current position into `to`; `got` is 0 at
    // the end of the file. Retries what the system lets be retried.
    virtual int read(file f, char* to, std::size_t size, std::size_t& got) = 0;
    // Reads up to `size` bytes at `offset` into `to` without moving the
    // position; `got` is less than `size` only at the end of the file.
    virtual int read_at(file f, std::int64_t offset, char* to, std::size_t size,
                        std::size_t& got) = 0;
    // Writes some of `text`, at least one byte; `wrote` says how many.
    virtual int write(file f, std::string_view text, std::size_t& wrote) = 0;
    // The file's size in bytes.
    virtual int size(file f, std::int64_t& bytes) = 0;
    // Cuts the file back to `bytes`.
    virtual int truncate(file f, std::int64_t bytes) = 0;
    // Makes what was written to the file durable.
    virtual int sync(file f) = 0;
    // Closes the file; it is closed even when this reports an error.
    virtual int close(file& f) = 0;

    // The status of the file `name`, following a link. ENOENT when it does not
    // exist.
    virtual int status_of(const char* name, file_status& status) = 0;
    // Gives an open file the permission bits (POSIX) or the attributes that
    // matter (Windows) of `status`, and on POSIX its owner and group as far as
    // this process may give a file away: an owner or group it may not give is
    // left as it is, without an error.
    virtual int take_status(file f, const file_status& status) = 0;

    // Opens a lock file for locking, creating it when it is missing; a file
    // that is there is never emptied or replaced.
    virtual int open_lock(const char* name, file& f) = 0;
    // Takes the exclusive lock on an open lock file. With `wait` it waits as
    // long as another process holds it; without, it returns EWOULDBLOCK at
    // once. Closing the file, or the end of the process, gives the lock back.
    virtual int lock(file f, bool wait) = 0;

    // Gives `from` the name `to` in one step, replacing a file of that name.
    virtual int rename(const char* from, const char* to) = 0;
    // Removes a file. ENOENT when there was none.
    virtual int remove(const char* name) = 0;
    // 0 when anything (a file, a folder, a link) stands under `name`, ENOENT
    // when nothing does. A link is not followed.
    virtual int exists(const char* name) = 0;
    // Where the link `name` points, as the link says it. EINVAL when `name` is
    // no link, ENOENT when nothing stands under it.
    virtual int read_link(const char* name, std::string& target) = 0;
    // The absolute path of `name` with every link on the way followed. ENOENT
    // when it, or what a link leads to, does not exist.
    virtual int real_path(const char* name, std::string& path) = 0;
    // Makes the entries (new, renamed and removed names) of `folder` durable:
    // a path that ends in a separator, or "" for the working folder; nothing to
    // do where the system does that with the file's own sync.
    virtual int sync_folder(const char* folder) = 0;
};

// The system's own primitives, one implementation per system.
class native_system final : public system {
  public:
    int open_read(const char* name, file& f) override;
    int open_append(const char* name, file& f) override;
    int create_new(const char* name, bool append, file& f, bool owner_only) override;
    int read(file f, char* to, std::size_t size, std::size_t& got) override;
    int read_at(file f, std::int64_t offset, char* to, std::size_t size, std::size_t& got) override;
    int write(file f, std::string_view text, std::size_t& wrote) override;
    int size(file f, std::int64_t& bytes) override;
    int truncate(file f, std::int64_t bytes) override;
    int sync(file f) override;
    int close(file& f) override;
    int status_of(const char* name, file_status& status) override;
    int take_status(file f, const file_status& status) override;
    int open_lock(const char* name, file& f) override;
    int lock(file f, bool wait) override;
    int rename(const char* from, const char* to) override;
    int remove(const char* name) override;
    int exists(const char* name) override;
    int read_link(const char* name, std::string& target) override;
    int real_path(const char* name, std::string& path) override;
    int sync_folder(const char* folder) override;
};

// The primitives of this system.
[[nodiscard]] system& native();

// The primitives the file layer uses now: native() unless a scope put
// another system in place.
[[nodiscard]] system& current();

// Puts `replacement` in place of the current primitives for its own life,
// and the previous ones back at its end. Scopes nest; they are for tests,
// which run one at a time.
class system_scope {
  public:
    explicit system_scope(system& replacement);
    ~system_scope();
    system_scope(const system_scope&) = delete;
    system_scope& operator=(const system_scope&) = delete;

  private:
    system* previous_;
};

// The calls of the file layer, each through current().
[[nodiscard]] inline int open_read(const char* name, file& f) {
    return current().open_read(name, f);
}
[[nodiscard]] inline int open_append(const char* name, file& f) {
    return current().open_append(name, f);
}
[[nodiscard]] inline int create_new(const char* name, bool append, file& f,
                                    bool owner_only = false) {
    return current().create_new(name, append, f, owner_only);
}
[[nodiscard]] inline int read(file f, char* to, std::size_t size, std::size_t& got) {
    return current().read(f, to, size, got);
}
[[nodiscard]] inline int read_at(file f, std::int64_t offset, char* to, std::size_t size,
                                 std::size_t& got) {
    return current().read_at(f, offset, to, size, got);
}
[[nodiscard]] inline int write(file f, std::string_view text, std::size_t& wrote) {
    return current().write(f, text, wrote);
}
[[nodiscard]] inline int size(file f, std::int64_t& bytes) {
    return current().size(f, bytes);
}
[[nodiscard]] inline int truncate(file f, std::int64_t bytes) {
    return current().truncate(f, bytes);
}
[[nodiscard]] inline int sync(file f) {
    return current().sync(f);
}
[[nodiscard]] inline int close(file& f) {
    return current().close(f);
}
[[nodiscard]] inline int status_of(const char* name, file_status& status) {
    return current().status_of(name, status);
}
[[nodiscard]] inline int take_status(file f, const file_status& status) {
    return current().take_status(f, status);
}
[[nodiscard]] inline int open_lock(const char* name, file& f) {
    return current().open_lock(name, f);
}
[[nodiscard]] inline int lock(file f, bool wait) {
    return current().lock(f, wait);
}
[[nodiscard]] inline int rename(const char* from, const char* to) {
    return current().rename(from, to);
}
[[nodiscard]] inline int remove(const char* name) {
    return current().remove(name);
}
[[nodiscard]] inline int exists(const char* name) {
    return current().exists(name);
}
[[nodiscard]] inline int read_link(const char* name, std::string& target) {
    return current().read_link(name, target);
}
[[nodiscard]] inline int real_path(const char* name, std::string& path) {
    return current().real_path(name, path);
}
[[nodiscard]] inline int sync_folder(const char* folder) {
    return current().sync_folder(folder);
}

}  // namespace files::sys
