// A fault injector for the program's file calls, loaded with LD_PRELOAD.
//
// It stands in front of the C library's file calls and looks only at those
// that touch the data files, the password file, the temporaries of the
// filtered rewrite, the journal and the working folder ("."): by name for
// the calls that take a path, by descriptor for the others (a descriptor is
// followed from the open that returned it to its close). Every such call gets a kind and,
// per kind, an occurrence number counted from 1.
//
// Driven by the environment:
//   HOTEL_FAULT_LOG    a file to which one line per call is appended:
//                      "<kind> <occurrence> <file> [<second file>]"
//   HOTEL_FAULT_CALL   the kind of call to act on (e.g. "write")
//   HOTEL_FAULT_AT     its occurrence number
//   HOTEL_FAULT_ACT    "fail": the call is not made and fails with
//                      HOTEL_FAULT_ERRNO (a close is made, as the kernel
//                      frees the descriptor even when close reports an
//                      error); "short": a read or write moves half the
//                      bytes asked for; "partial": a write moves half the
//                      bytes and the next one fails with HOTEL_FAULT_ERRNO,
//                      as when a disk fills up; "kill-before" / "kill-after": the
//                      process sends itself SIGKILL just before or just
//                      after the call.
//   HOTEL_FAULT_ERRNO  the error number for "fail"
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static const char* const watched_names[] = {
    "rooms.txt", "bookings.txt", "hotelnew.txt",  "pass.txt", "tmp.txt",
    "tmp1.txt",  "tmp2.txt",     "hotel.journal", ".",
};
enum { watched_count = sizeof watched_names / sizeof watched_names[0] };

enum kind {
    kind_open,
    kind_read,
    kind_pread,
    kind_write,
    kind_pwrite,
    kind_lseek,
    kind_fstat,
    kind_stat,
    kind_fsync,
    kind_fdatasync,
    kind_ftruncate,
    kind_truncate,
    kind_close,
    kind_rename,
    kind_unlink,
    kind_fchmod,
    kind_fchown,
    kind_count
};

static const char* const kind_names[kind_count] = {
    "open",      "read",      "pread",    "write", "pwrite", "lseek",  "fstat",  "stat",   "fsync",
    "fdatasync", "ftruncate", "truncate", "close", "rename", "unlink", "fchmod", "fchown",
};

enum act { act_none, act_fail, act_short, act_partial, act_kill_before, act_kill_after };

static struct {
    bool ready;
    int log_fd;
    int call;
    unsigned long at;
    enum act act;
    int error;
    unsigned long seen[kind_count];
} state = {.log_fd = -1, .call = -1};

// Which watched name each descriptor is open on, as index + 1; 0 for none.
enum { fd_limit = 4096 };
static unsigned char fd_names[fd_limit];

typedef void (*any_fn)(void);

// The next definition of `name` after this library: the C library's.
static any_fn real(const char* name) {
    // ISO C has no cast from an object pointer to a function pointer.
    union {
        void* object;
        any_fn function;
    } found = {.object = dlsym(RTLD_NEXT, name)};
    return found.function;
}

#define REAL(fn) ((__typeof__(&fn))real(#fn))  // NOLINT(bugprone-macro-parentheses)

static int watched_index(const char* path) {
    if (path == NULL) {
        return -1;
    }
    const char* base = strrchr(path, '/');
    base = base == NULL ? path : base + 1;
    if (*base == '\0') {
        base = ".";
    }
    for (int i = 0; i < watched_count; ++i) {
        if (strcmp(base, watched_names[i]) == 0) {
            return i;
        }
    }
    return -1;
}

static int fd_index(int fd) {
    if (fd < 0 || fd >= fd_limit) {
        return -1;
    }
    return (int)fd_names[fd] - 1;
}

static void set_fd(int fd, int index) {
    if (fd >= 0 && fd < fd_limit) {
        fd_names[fd] = (unsigned char)(index + 1);
    }
}

static void set_up(void) {
    if (state.ready) {
        return;
    }
    state.ready = true;
    const char* log = getenv("HOTEL_FAULT_LOG");
    if (log != NULL && *log != '\0') {
        int (*open_fn)(const char*, int, ...) = REAL(open);
        state.log_fd = open_fn(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    const char* call = getenv("HOTEL_FAULT_CALL");
    const char* at = getenv("HOTEL_FAULT_AT");
    const char* act = getenv("HOTEL_FAULT_ACT");
    const char* error = getenv("HOTEL_FAULT_ERRNO");
    if (call == NULL || at == NULL || act == NULL) {
        return;
    }
    for (int k = 0; k < kind_count; ++k) {
        if (strcmp(call, kind_names[k]) == 0) {
            state.call = k;
        }
    }
    state.at = strtoul(at, NULL, 10);
    if (strcmp(act, "fail") == 0) {
        state.act = act_fail;
    } else if (strcmp(act, "short") == 0) {
        state.act = act_short;
    } else if (strcmp(act, "partial") == 0) {
        state.act = act_partial;
    } else if (strcmp(act, "kill-before") == 0) {
        state.act = act_kill_before;
    } else if (strcmp(act, "kill-after") == 0) {
        state.act = act_kill_after;
    }
    state.error = error == NULL ? EIO : atoi(error);
}

static void log_call(int kind, unsigned long n, const char* first, const char* second) {
    if (state.log_fd < 0) {
        return;
    }
    char line[256];
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling)
    const int len =
        second == NULL
            ? snprintf(line, sizeof line, "%s %lu %s\n", kind_names[kind], n, first)
            : snprintf(line, sizeof line, "%s %lu %s %s\n", kind_names[kind], n, first, second);
    // NOLINTEND(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling)
    ssize_t (*write_fn)(int, const void*, size_t) = REAL(write);
    if (len > 0) {
        (void)write_fn(state.log_fd, line, (size_t)len);
    }
}

static void die(void) {
    kill(getpid(), SIGKILL);
}

// Counts a call on a watched file and says what to do with it.
static enum act count(int kind, int index, const char* second) {
    if (index < 0) {
        return act_none;
    }
    const int saved = errno;
    set_up();
    const unsigned long n = ++state.seen[kind];
    log_call(kind, n, watched_names[index], second);
    errno = saved;
    if (kind != state.call) {
        return act_none;
    }
    if (state.act == act_partial) {
        return n == state.at ? act_short : n == state.at + 1 ? act_fail : act_none;
    }
    if (n != state.at) {
        return act_none;
    }
    if (state.act == act_kill_before) {
        die();
    }
    return state.act;
}

static int fail(void) {
    errno = state.error;
    return -1;
}

static void after(enum act act) {
    if (act == act_kill_after) {
        die();
    }
}

// --- the interposed calls ------------------------------------------------
//
// Each is defined by one of the macros below from its parameter list and the
// arguments it passes on; `act` is in scope for the arguments, so that a
// transfer can be cut short.

static size_t shortened(enum act act, size_t size) {
    return act == act_short && size > 1 ? size / 2 : size;
}

static int opened(int fd, int index, enum act act) {
    if (fd >= 0) {
        set_fd(fd, index);
    }
    after(act);
    return fd;
}

#define OPEN_BODY(name, path, args)                     \
    const int index = watched_index(path);              \
    const enum act act = count(kind_open, index, NULL); \
    if (act == act_fail) {                              \
        return fail();                                  \
    }                                                   \
    return opened(REAL(name) args, index, act); /* NOLINT(bugprone-macro-parentheses) */

// An open that takes a mode after its flags when it may create the file.
#define OPEN_VARIADIC(name, params, path, args)                                        \
    int name params {                                                                  \
        va_list rest;                                                                  \
        va_start(rest, flags);                                                         \
        const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE \
                                ? (mode_t)va_arg(rest, int)                            \
                                : 0;                                                   \
        va_end(rest);                                                                  \
        OPEN_BODY(name, path, args)                                                    \
    }

#define OPEN_FIXED(name, params, path, args) \
    int name params {                        \
        OPEN_BODY(name, path, args)          \
    }

OPEN_VARIADIC(open, (const char* path, int flags, ...), path, (path, flags, mode))
OPEN_VARIADIC(open64, (const char* path, int flags, ...), path, (path, flags, mode))
OPEN_VARIADIC(openat, (int dir, const char* path, int flags, ...), path, (dir, path, flags, mode))
OPEN_VARIADIC(openat64, (int dir, const char* path, int flags, ...), path, (dir, path, flags, mode))

// The checked variants that _FORTIFY_SOURCE builds call.
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dir, const char* path, int flags);
int __openat64_2(int dir, const char* path, int flags);
OPEN_FIXED(__open_2, (const char* path, int flags), path, (path, flags))
OPEN_FIXED(__open64_2, (const char* path, int flags), path, (path, flags))
OPEN_FIXED(__openat_2, (int dir, const char* path, int flags), path, (dir, path, flags))
OPEN_FIXED(__openat64_2, (int dir, const char* path, int flags), path, (dir, path, flags))
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)
OPEN_FIXED(creat, (const char* path, mode_t mode), path, (path, mode))
OPEN_FIXED(creat64, (const char* path, mode_t mode), path, (path, mode))

// A call on a watched file, found from a descriptor, a name or two names.
#define WATCHED_CALL(ret, name, kind, params, index, second, args)                   \
    ret name params {                                                                \
        const enum act act = count(kind, index, second);                             \
        if (act == act_fail) {                                                       \
            return (ret)fail();                                                      \
        }                                                                            \
        const ret result = REAL(name) args; /* NOLINT(bugprone-macro-parentheses) */ \
        after(act);                                                                  \
        return result;                                                               \
    }

#define ON_FD(ret, name, kind, params, args) \
    WATCHED_CALL(ret, name, kind, params, fd_index(fd), NULL, args)
#define ON_NAME(name, kind, params, args) \
    WATCHED_CALL(int, name, kind, params, watched_index(path), NULL, args)
// A rename counts when either name is watched, and is logged with both.
#define ON_RENAME(name, params, args)                                                \
    WATCHED_CALL(int, name, kind_rename, params,                                     \
                 watched_index(from) >= 0 ? watched_index(from) : watched_index(to), \
                 watched_index(from) >= 0 && watched_index(to) >= 0                  \
                     ? watched_names[watched_index(to)]                              \
                     : NULL,                                                         \
                 args)

ON_FD(ssize_t, read, kind_read, (int fd, void* buf, size_t size), (fd, buf, shortened(act, size)))
ON_FD(ssize_t, write, kind_write, (int fd, const void* buf, size_t size),
      (fd, buf, shortened(act, size)))
ON_FD(ssize_t, pread, kind_pread, (int fd, void* buf, size_t size, off_t at),
      (fd, buf, shortened(act, size), at))
ON_FD(ssize_t, pread64, kind_pread, (int fd, void* buf, size_t size, off64_t at),
      (fd, buf, shortened(act, size), at))
ON_FD(ssize_t, pwrite, kind_pwrite, (int fd, const void* buf, size_t size, off_t at),
      (fd, buf, shortened(act, size), at))
ON_FD(ssize_t, pwrite64, kind_pwrite, (int fd, const void* buf, size_t size, off64_t at),
      (fd, buf, shortened(act, size), at))
ON_FD(int, fsync, kind_fsync, (int fd), (fd))
ON_FD(int, fdatasync, kind_fdatasync, (int fd), (fd))
ON_FD(int, ftruncate, kind_ftruncate, (int fd, off_t length), (fd, length))
ON_FD(int, ftruncate64, kind_ftruncate, (int fd, off64_t length), (fd, length))
ON_FD(off_t, lseek, kind_lseek, (int fd, off_t offset, int whence), (fd, offset, whence))
ON_FD(off64_t, lseek64, kind_lseek, (int fd, off64_t offset, int whence), (fd, offset, whence))
ON_FD(int, fstat, kind_fstat, (int fd, struct stat* buf), (fd, buf))
ON_FD(int, fstat64, kind_fstat, (int fd, struct stat64* buf), (fd, buf))
ON_FD(int, fchmod, kind_fchmod, (int fd, mode_t mode), (fd, mode))
ON_FD(int, fchown, kind_fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))

ON_NAME(unlink, kind_unlink, (const char* path), (path))
ON_NAME(unlinkat, kind_unlink, (int dir, const char* path, int flags), (dir, path, flags))
ON_NAME(remove, kind_unlink, (const char* path), (path))
ON_NAME(truncate, kind_truncate, (const char* path, off_t length), (path, length))
ON_NAME(stat, kind_stat, (const char* path, struct stat* buf), (path, buf))
ON_NAME(lstat, kind_stat, (const char* path, struct stat* buf), (path, buf))
ON_NAME(fstatat, kind_stat, (int dir, const char* path, struct stat* buf, int flags),
        (dir, path, buf, flags))

ON_RENAME(rename, (const char* from, const char* to), (from, to))
ON_RENAME(renameat, (int from_dir, const char* from, int to_dir, const char* to),
          (from_dir, from, to_dir, to))
ON_RENAME(renameat2, (int from_dir, const char* from, int to_dir, const char* to, unsigned flags),
          (from_dir, from, to_dir, to, flags))

// The kernel frees the descriptor even when close reports an error, so a
// failing close is made all the same.
int close(int fd) {
    const int index = fd_index(fd);
    const enum act act = count(kind_close, index, NULL);
    if (index >= 0) {
        set_fd(fd, -1);
    }
    const int result = REAL(close)(fd);
    after(act);
    if (act == act_fail) {
        return fail();
    }
    return result;
}
