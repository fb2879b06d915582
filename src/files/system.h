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

// An open folder, which the calls on the names in it go through: on POSIX a
// descriptor of it, so that a name is looked for in the very folder that
// was opened, whatever becomes of its path; on Windows its path.
struct folder {
    std::intptr_t id = -1;
    std::string path;  // as opened: "" for the working folder, or ending in a separator

    [[nodiscard]] bool is_open() const { return id != -1; }
};

// What an open file is, read from the open descriptor or handle: what
// decides whether the file may be read or changed, what a replacement
// keeps of it, and which file it is.
struct file_status {
    bool regular = true;       // a file, not a folder, a device, a pipe or a socket
    bool folder = false;       // a folder
    bool pipe = false;         // a FIFO (POSIX) or a pipe (Windows)
    bool device_node = false;  // a device
    bool read_only = false;    // no write permission for anyone in its mode
                               // (POSIX), or the read-only attribute (Windows)
    bool no_access = false;    // no read or write permission for anyone in its
                               // mode (POSIX); never on Windows
    std::uint32_t mode = 0;    // permission bits (POSIX), attributes (Windows)
    std::int64_t owner = -1;   // user and group (POSIX); -1 where there are none
    std::int64_t group = -1;
    // Which file it is: device and inode (POSIX), volume and file id
    // (Windows).
    std::uint64_t device = 0;
    std::uint64_t id = 0;

    [[nodiscard]] bool same_file(const file_status& other) const {
        return device == other.device && id == other.id;
    }
};

// How open_in() opens a name of a folder. None of them follows a link
// under the name: a link there is ELOOP. None of them waits for a device or
// a pipe under the name.
enum class open_mode {
    read,           // an existing file, for reading
    append,         // an existing file, for reading and appending
    create,         // a new file (EEXIST if anything stands under the name), for writing
    create_append,  // a new file, for reading and appending
    lock,           // an existing file, for locking
    create_lock,    // a new file for locking, with exactly the bits `create_mode` asks
                    // for (POSIX; the umask's when 0)
};

// A link as link_in() finds it.
struct link_status {
    std::string target;  // where it points, as it says
    // Made by the account this program runs as, or by the owner of the
    // folder that holds it: the accounts a folder trusts.
    bool trusted = false;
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

    // Opens the folder `path` ("" for the working folder) for the calls
    // below, following links on the way.
    virtual int open_folder(const char* path, folder& dir) = 0;
    // Closes a folder opened by open_folder().
    virtual void close_folder(folder& dir) = 0;
    // The status of an open folder.
    virtual int folder_status(const folder& dir, file_status& status) = 0;

    // Opens the name `name` of the folder `dir` as `mode` says, and reads
    // the status of what it opened. A file that a create mode makes gets the
    // permission bits `create_mode` less the umask (POSIX); on Windows it
    // takes its access rights from the folder. ENOENT when nothing stands
    // under the name (for read and append), ELOOP when a link does. What is
    // not a file is opened all the same, for status.regular to tell, and
    // never waited for.
    virtual int open_in(const folder& dir, const char* name, open_mode mode,
                        std::uint32_t create_mode, file& f, file_status& status) = 0;
    // The link `name` of `dir`: where it points and whether the folder
    // trusts it. EINVAL when the name is no link, ENOENT when nothing
    // stands under it.
    virtual int link_in(const folder& dir, const char* name, link_status& link) = 0;
    // The status of what stands under `name` in `dir`, a link not followed.
    virtual int status_in(const folder& dir, const char* name, file_status& status) = 0;
    // Gives `from` of `dir` the name `to` in one step, replacing what
    // stands under `to` (a link there is replaced, never followed).
    virtual int rename_in(const folder& dir, const char* from, const char* to) = 0;
    // Removes the name `name` of `dir` (a link, never what it points to).
    // ENOENT when there was none.
    virtual int remove_in(const folder& dir, const char* name) = 0;
    // Makes the entries (new, renamed and removed names) of `dir` durable;
    // nothing to do where the system does that with the file's own sync.
    virtual int sync_folder(const folder& dir) = 0;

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
    // Gives an open file the permission bits (POSIX; never the set-user,
    // set-group or sticky bits) or the attributes that matter (Windows) of
    // `status`, and on POSIX its owner and group as far as this process may
    // give a file away: an owner or group it may not give is left as it is,
    // without an error.
    virtual int take_status(file f, const file_status& status) = 0;
    // Takes the exclusive lock on an open lock file. With `wait` it waits as
    // long as another process holds it; without, it returns EWOULDBLOCK at
    // once. Closing the file, or the end of the process, gives the lock back.
    virtual int lock(file f, bool wait) = 0;

    // 0 when anything (a file, a folder, a link) stands under `name`, ENOENT
    // when nothing does. A link is not followed.
    virtual int exists(const char* name) = 0;
    // The absolute path of the folder `path` ("" for the working folder)
    // with every link on the way followed, ending in a separator.
    virtual int real_folder(const char* path, std::string& real) = 0;

    // What a writing operation makes sure of before its first change, of
    // a file `f` it opened as `name` of `dir` (the folder that really holds
    // it, the name there):
    // 0 when this process may write the file by its effective ids (POSIX:
    // asked of the open file); EACCES, EPERM or EROFS when not. On Windows
    // the rights of the process's token are asked for by hold_for_writing()
    // instead, and this gives 0.
    virtual int may_write(const folder& dir, const char* name, file f) = 0;
    // On Windows, opens `name` of `dir` with the rights to write and to
    // delete it, sharing every right, so that while `held` is open no other
    // program can open the file in a way that blocks its change or its
    // replacement: EBUSY when another program has it open so already, EACCES
    // when this account may not write it. Elsewhere nothing blocks a change:
    // nothing is opened, and `held` stays closed.
    virtual int hold_for_writing(const folder& dir, const char* name, file& held) = 0;
};

// The system's own primitives, one implementation per system.
class native_system final : public system {
  public:
    int open_folder(const char* path, folder& dir) override;
    void close_folder(folder& dir) override;
    int folder_status(const folder& dir, file_status& status) override;
    int open_in(const folder& dir, const char* name, open_mode mode, std::uint32_t create_mode,
                file& f, file_status& status) override;
    int link_in(const folder& dir, const char* name, link_status& link) override;
    int status_in(const folder& dir, const char* name, file_status& status) override;
    int rename_in(const folder& dir, const char* from, const char* to) override;
    int remove_in(const folder& dir, const char* name) override;
    int sync_folder(const folder& dir) override;
    int read(file f, char* to, std::size_t size, std::size_t& got) override;
    int read_at(file f, std::int64_t offset, char* to, std::size_t size, std::size_t& got) override;
    int write(file f, std::string_view text, std::size_t& wrote) override;
    int size(file f, std::int64_t& bytes) override;
    int truncate(file f, std::int64_t bytes) override;
    int sync(file f) override;
    int close(file& f) override;
    int take_status(file f, const file_status& status) override;
    int lock(file f, bool wait) override;
    int exists(const char* name) override;
    int real_folder(const char* path, std::string& real) override;
    int may_write(const folder& dir, const char* name, file f) override;
    int hold_for_writing(const folder& dir, const char* name, file& held) override;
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
[[nodiscard]] inline int open_folder(const char* path, folder& dir) {
    return current().open_folder(path, dir);
}
inline void close_folder(folder& dir) {
    current().close_folder(dir);
}
[[nodiscard]] inline int folder_status(const folder& dir, file_status& status) {
    return current().folder_status(dir, status);
}
[[nodiscard]] inline int open_in(const folder& dir, const char* name, open_mode mode,
                                 std::uint32_t create_mode, file& f, file_status& status) {
    return current().open_in(dir, name, mode, create_mode, f, status);
}
[[nodiscard]] inline int link_in(const folder& dir, const char* name, link_status& link) {
    return current().link_in(dir, name, link);
}
[[nodiscard]] inline int status_in(const folder& dir, const char* name, file_status& status) {
    return current().status_in(dir, name, status);
}
[[nodiscard]] inline int rename_in(const folder& dir, const char* from, const char* to) {
    return current().rename_in(dir, from, to);
}
[[nodiscard]] inline int remove_in(const folder& dir, const char* name) {
    return current().remove_in(dir, name);
}
[[nodiscard]] inline int sync_folder(const folder& dir) {
    return current().sync_folder(dir);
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
[[nodiscard]] inline int take_status(file f, const file_status& status) {
    return current().take_status(f, status);
}
[[nodiscard]] inline int lock(file f, bool wait) {
    return current().lock(f, wait);
}
[[nodiscard]] inline int exists(const char* name) {
    return current().exists(name);
}
[[nodiscard]] inline int real_folder(const char* path, std::string& real) {
    return current().real_folder(path, real);
}
[[nodiscard]] inline int may_write(const folder& dir, const char* name, file f) {
    return current().may_write(dir, name, f);
}
[[nodiscard]] inline int hold_for_writing(const folder& dir, const char* name, file& held) {
    return current().hold_for_writing(dir, name, held);
}

}  // namespace files::sys
