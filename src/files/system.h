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

// Opens an existing file for reading. ENOENT when it does not exist.
[[nodiscard]] int open_read(const char* name, file& f);
// Opens an existing file for appending: every write lands at its end.
[[nodiscard]] int open_append(const char* name, file& f);
// Creates a file that must not exist yet (EEXIST otherwise), for writing;
// a link under the name is never followed. With `append`, as open_append.
// The file gets the usual mode less the umask, or with `owner_only` a mode
// that lets no one else in, for a file that take_status() then opens up.
[[nodiscard]] int create_new(const char* name, bool append, file& f, bool owner_only = false);

// Reads up to `size` bytes at the current position into `to`; `got` is 0 at
// the end of the file. Retries what the system lets be retried.
[[nodiscard]] int read(file f, char* to, std::size_t size, std::size_t& got);
// Reads up to `size` bytes at `offset` into `to` without moving the
// position; `got` is less than `size` only at the end of the file.
[[nodiscard]] int read_at(file f, std::int64_t offset, char* to, std::size_t size,
                          std::size_t& got);
// Writes some of `text`, at least one byte; `wrote` says how many.
[[nodiscard]] int write(file f, std::string_view text, std::size_t& wrote);
// The file's size in bytes.
[[nodiscard]] int size(file f, std::int64_t& bytes);
// Cuts the file back to `bytes`.
[[nodiscard]] int truncate(file f, std::int64_t bytes);
// Makes what was written to the file durable.
[[nodiscard]] int sync(file f);
// Closes the file; it is closed even when this reports an error.
[[nodiscard]] int close(file& f);

// What a replacement keeps of the file it replaces, and what decides
// whether the file may be changed at all.
struct file_status {
    bool regular = true;      // a file, not a folder or a device
    bool folder = false;      // a folder
    bool read_only = false;   // no write permission for anyone in its mode
                              // (POSIX), or the read-only attribute (Windows)
    bool no_access = false;   // no read or write permission for anyone in its
                              // mode (POSIX); never on Windows
    std::uint32_t mode = 0;   // permission bits (POSIX), attributes (Windows)
    std::int64_t owner = -1;  // user and group (POSIX); -1 where there are none
    std::int64_t group = -1;
};

// The status of the file `name`, following a link. ENOENT when it does not
// exist.
[[nodiscard]] int status_of(const char* name, file_status& status);
// Gives an open file the permission bits (POSIX) or the attributes that
// matter (Windows) of `status`, and on POSIX its owner and group as far as
// this process may give a file away: an owner or group it may not give is
// left as it is, without an error.
[[nodiscard]] int take_status(file f, const file_status& status);

// Opens a lock file for locking, creating it when it is missing; a file
// that is there is never emptied or replaced.
[[nodiscard]] int open_lock(const char* name, file& f);
// Takes the exclusive lock on an open lock file. With `wait` it waits as
// long as another process holds it; without, it returns EWOULDBLOCK at
// once. Closing the file, or the end of the process, gives the lock back.
[[nodiscard]] int lock(file f, bool wait);

// Gives `from` the name `to` in one step, replacing a file of that name.
[[nodiscard]] int rename(const char* from, const char* to);
// Removes a file. ENOENT when there was none.
[[nodiscard]] int remove(const char* name);
// 0 when anything (a file, a folder, a link) stands under `name`, ENOENT
// when nothing does. A link is not followed.
[[nodiscard]] int exists(const char* name);
// Where the link `name` points, as the link says it. EINVAL when `name` is
// no link, ENOENT when nothing stands under it.
[[nodiscard]] int read_link(const char* name, std::string& target);
// The absolute path of `name` with every link on the way followed. ENOENT
// when it, or what a link leads to, does not exist.
[[nodiscard]] int real_path(const char* name, std::string& path);
// Makes the entries (new, renamed and removed names) of `folder` durable:
// a path that ends in a separator, or "" for the working folder; nothing to
// do where the system does that with the file's own sync.
[[nodiscard]] int sync_folder(const char* folder);

// What a writing operation makes sure of before its first change.

// Which file an open file is: two opens of one file give the same id (the
// device and inode on POSIX, the volume and file index on Windows).
struct file_id {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const file_id&) const = default;
};

// What stands under a name.
enum class file_kind { regular, folder, device, pipe, other };

// Opens an existing file, following links, only to look at it: a folder
// opens too, a FIFO never makes the open wait, and on Windows the open
// shares every right and asks for none beyond the file's attributes. ENOENT
// when nothing stands under the name.
[[nodiscard]] int open_to_look(const char* name, file& f);
// The kind and the id of an open file.
[[nodiscard]] int identify(file f, file_kind& kind, file_id& id);
// 0 when this process may write the open file by its effective ids;
// EACCES, EPERM or EROFS when not. On Windows the rights of the process's
// token are asked for by hold_for_writing() instead, and this gives 0.
[[nodiscard]] int may_write(file f, const char* name);
// On Windows, opens the file `name` with the rights to write and to delete
// it, sharing every right, so that while it is open no other program can
// open the file in a way that blocks its change or its replacement: EBUSY
// when another program has it open so already (as every call gives on
// Windows for a file another program's sharing keeps out), EACCES when
// this account may not write it. Elsewhere nothing blocks a change: nothing is opened.
[[nodiscard]] int hold_for_writing(const char* name, file& f);

}  // namespace files::sys
