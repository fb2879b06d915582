// A fault injector for the program's file calls, loaded with LD_PRELOAD.
//
// It stands in front of the C library's file calls and looks only at those
// that touch the data files, the password file, the temporaries of the
// filtered rewrite, the journal and the working folder ("."): by name for
// the calls that take a path, by descriptor for the others (a descriptor is
// followed from the open that returned it to its close). Every such call
// gets a kind and, per kind, an occurrence number counted from 1. What the
// program hands to standard output (fwrite and fputs on stdout, write on
// descriptor 1) is counted too, as calls of the kind "output".
//
// Driven by the environment:
//   HOTEL_FAULT_LOG    a file to which one line per call is appended:
//                      "<kind> <occurrence> <file> [<second file>]"; for an
//                      output, "output <occurrence> <bytes output so far>";
//                      after an open that brought a watched file into being,
//                      a note "create <occurrence> <file>"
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
//                      after the call; "power-cut": the power goes out just
//                      after the call (see below). An output takes only
//                      "kill-after" and "power-cut".
//   HOTEL_FAULT_ERRNO  the error number for "fail"
//   HOTEL_FAULT_SHADOW an empty folder for the power cut's bookkeeping
//
// The power cut. A SIGKILL leaves what the program wrote in the kernel's
// cache; a power cut keeps only what was synced. The model, as durable as a
// file system promises and no more:
//   - a file's content lasts as of its last fsync or fdatasync; a file never
//     synced since it came into being is empty;
//   - the folder's entries (which name leads to which file: creations,
//     renames, removals) last as of the last fsync of ".";
//   - the files present when the program starts are durable.
// A file is a node with a number of the injector's own, not an inode
// number, since the system reuses those. The live map (name -> node) follows
// every open that brings a name into being, every rename and every removal;
// each descriptor knows its node. A sync of a file copies its bytes as they
// are then to "<shadow>/<node>"; a sync of "." makes the live map the
// durable map. At the cut the injector flushes standard output (what the
// program said before the cut was said), lays out the folder as the durable
// map and the durable copies have it in "<shadow>/folder", and sends itself
// SIGKILL. The test then puts that folder in place of the working folder.
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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
// "." comes last.
enum {
    watched_count = sizeof watched_names / sizeof watched_names[0],
    folder_index = watched_count - 1
};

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
    kind_output,
    kind_create,
    kind_count
};

static const char* const kind_names[kind_count] = {
    "open",   "read",   "pread",     "write",     "pwrite",   "lseek", "fstat",
    "stat",   "fsync",  "fdatasync", "ftruncate", "truncate", "close", "rename",
    "unlink", "fchmod", "fchown",    "output",    "create",
};

enum act {
    act_none,
    act_fail,
    act_short,
    act_partial,
    act_kill_before,
    act_kill_after,
    act_power_cut
};

static struct {
    bool ready;
    int log_fd;
    int call;
    unsigned long at;
    enum act act;
    int error;
    unsigned long seen[kind_count];
    unsigned long long output;  // bytes handed to standard output so far
} state = {.log_fd = -1, .call = -1};

// Which watched name each descriptor is open on, as index + 1; 0 for none.
enum { fd_limit = 4096 };
static unsigned char fd_names[fd_limit];

// The files of the power cut's model, numbered from 1; 0 is no file.
enum { node_limit = 256 };
static struct {
    const char* shadow;                 // the bookkeeping folder; null when not asked for
    int nodes;                          // the last number given out
    int live[watched_count];            // the node each name leads to now
    int durable[watched_count];         // ... as of the last sync of the folder
    bool synced[node_limit];            // the node has a durable copy
    unsigned short fd_nodes[fd_limit];  // the node each descriptor is open on
} disk;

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

// The model cannot go on: says why and stops the process with a signal of
// its own, so that the test does not take it for the cut.
static void broken(const char* what) {
    ssize_t (*write_fn)(int, const void*, size_t) = REAL(write);
    (void)write_fn(STDERR_FILENO, "fault injector: ", 16);
    (void)write_fn(STDERR_FILENO, what, strlen(what));
    (void)write_fn(STDERR_FILENO, "\n", 1);
    abort();
}

static void path_in_shadow(char* path, const char* name) {
    // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling)
    if (snprintf(path, PATH_MAX, "%s/%s", disk.shadow, name) >= PATH_MAX) {
        broken("shadow path too long");
    }
}

static void node_path(char* path, int node) {
    char name[16];
    // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling)
    (void)snprintf(name, sizeof name, "%d", node);
    path_in_shadow(path, name);
}

// Copies what is left of `from` to a new file `to`.
static void copy_file(int from, const char* to) {
    int (*open_fn)(const char*, int, ...) = REAL(open);
    ssize_t (*read_fn)(int, void*, size_t) = REAL(read);
    ssize_t (*write_fn)(int, const void*, size_t) = REAL(write);
    const int out = open_fn(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        broken("cannot create a file in the shadow folder");
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read_fn(from, buffer, sizeof buffer)) > 0) {
        if (write_fn(out, buffer, (size_t)n) != n) {
            broken("cannot write to the shadow folder");
        }
    }
    if (n < 0) {
        broken("cannot read a file to copy it");
    }
    REAL(close)(out);
}

static int new_node(void) {
    if (disk.nodes + 1 >= node_limit) {
        broken("too many files");
    }
    return ++disk.nodes;
}

// The names present at the start are durable, as they are.
static void set_up_disk(void) {
    const char* shadow = getenv("HOTEL_FAULT_SHADOW");
    disk.shadow = shadow != NULL && *shadow != '\0' ? shadow : NULL;
    int (*open_fn)(const char*, int, ...) = REAL(open);
    for (int i = 0; i < watched_count; ++i) {
        if (i == folder_index || access(watched_names[i], F_OK) != 0) {
            continue;
        }
        const int node = new_node();
        disk.live[i] = node;
        disk.durable[i] = node;
        if (disk.shadow != NULL) {
            const int fd = open_fn(watched_names[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                broken("cannot read a file present at the start");
            }
            char path[PATH_MAX];
            node_path(path, node);
            copy_file(fd, path);
            REAL(close)(fd);
            disk.synced[node] = true;
        }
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
    set_up_disk();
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
    } else if (strcmp(act, "power-cut") == 0) {
        if (disk.shadow == NULL) {
            broken("a power cut needs HOTEL_FAULT_SHADOW");
        }
        state.act = act_power_cut;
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

// The working folder as a power cut leaves it, laid out in the shadow
// folder; then the cut.
static void power_cut(void) {
    fflush(stdout);
    char folder[PATH_MAX];
    path_in_shadow(folder, "folder");
    if (mkdir(folder, 0755) != 0) {
        broken("cannot make the folder of the power cut");
    }
    int (*open_fn)(const char*, int, ...) = REAL(open);
    for (int i = 0; i < watched_count; ++i) {
        const int node = disk.durable[i];
        if (node == 0) {
            continue;
        }
        char name[64];
        // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling)
        (void)snprintf(name, sizeof name, "folder/%s", watched_names[i]);
        char to[PATH_MAX];
        path_in_shadow(to, name);
        char from[PATH_MAX];
        node_path(from, node);
        const int fd = disk.synced[node] ? open_fn(from, O_RDONLY | O_CLOEXEC)
                                         : open_fn("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            broken("cannot read a durable copy");
        }
        copy_file(fd, to);
        REAL(close)(fd);
    }
    die();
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
    if (act == act_power_cut) {
        power_cut();
    }
}

// Counts `bytes` handed to standard output; an output is acted on only
// once it is made.
static void output(size_t bytes) {
    const int saved = errno;
    set_up();
    state.output += bytes;
    const unsigned long n = ++state.seen[kind_output];
    char total[32];
    // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling)
    (void)snprintf(total, sizeof total, "%llu", state.output);
    log_call(kind_output, n, total, NULL);
    errno = saved;
    if (state.call == kind_output && n == state.at &&
        (state.act == act_kill_after || state.act == act_power_cut)) {
        after(state.act);
    }
}

// --- what the calls do to the model of the disk ----------------------------

static int fd_node(int fd) {
    return fd >= 0 && fd < fd_limit ? disk.fd_nodes[fd] : 0;
}

static void opened_node(int fd, int index) {
    if (index == folder_index || fd >= fd_limit) {
        return;
    }
    if (disk.live[index] == 0) {
        disk.live[index] = new_node();
        log_call(kind_create, ++state.seen[kind_create], watched_names[index], NULL);
    }
    disk.fd_nodes[fd] = (unsigned short)disk.live[index];
}

static void synced(int fd) {
    const int saved = errno;
    if (fd_index(fd) == folder_index) {
        memcpy(disk.durable, disk.live, sizeof disk.live);
    } else if (disk.shadow != NULL && fd_node(fd) != 0) {
        // The descriptor may be open for writing only.
        char self[64];
        // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling)
        (void)snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        int (*open_fn)(const char*, int, ...) = REAL(open);
        const int copy = open_fn(self, O_RDONLY | O_CLOEXEC);
        if (copy < 0) {
            broken("cannot read a synced file");
        }
        char path[PATH_MAX];
        node_path(path, fd_node(fd));
        copy_file(copy, path);
        REAL(close)(copy);
        disk.synced[fd_node(fd)] = true;
    }
    errno = saved;
}

static void renamed(const char* from, const char* to) {
    const int f = watched_index(from);
    const int t = watched_index(to);
    if (t >= 0 && t != folder_index) {
        // A file from outside the watched names has no durable copy.
        disk.live[t] = f >= 0 ? disk.live[f] : new_node();
    }
    if (f >= 0 && f != folder_index) {
        disk.live[f] = 0;
    }
}

static void removed(const char* path) {
    const int index = watched_index(path);
    if (index >= 0 && index != folder_index) {
        disk.live[index] = 0;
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
        if (index >= 0) {
            opened_node(fd, index);
        }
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

// A call on a watched file, found from a descriptor, a name or two names;
// `effect` is what a success does to the model of the disk.
#define WATCHED_CALL(ret, name, kind, params, index, second, args, effect)           \
    ret name params {                                                                \
        const enum act act = count(kind, index, second);                             \
        if (act == act_fail) {                                                       \
            return (ret)fail();                                                      \
        }                                                                            \
        const ret result = REAL(name) args; /* NOLINT(bugprone-macro-parentheses) */ \
        if (result == 0) {                                                           \
            effect;                                                                  \
        }                                                                            \
        after(act);                                                                  \
        return result;                                                               \
    }

#define ON_FD(ret, name, kind, params, args) \
    WATCHED_CALL(ret, name, kind, params, fd_index(fd), NULL, args, (void)0)
#define ON_SYNC(name, kind) \
    WATCHED_CALL(int, name, kind, (int fd), fd_index(fd), NULL, (fd), synced(fd))
#define ON_NAME(name, kind, params, args, effect) \
    WATCHED_CALL(int, name, kind, params, watched_index(path), NULL, args, effect)
// A rename counts when either name is watched, and is logged with both.
#define ON_RENAME(name, params, args)                                                \
    WATCHED_CALL(int, name, kind_rename, params,                                     \
                 watched_index(from) >= 0 ? watched_index(from) : watched_index(to), \
                 watched_index(from) >= 0 && watched_index(to) >= 0                  \
                     ? watched_names[watched_index(to)]                              \
                     : NULL,                                                         \
                 args, renamed(from, to))

ON_FD(ssize_t, read, kind_read, (int fd, void* buf, size_t size), (fd, buf, shortened(act, size)))
ON_FD(ssize_t, pread, kind_pread, (int fd, void* buf, size_t size, off_t at),
      (fd, buf, shortened(act, size), at))
ON_FD(ssize_t, pread64, kind_pread, (int fd, void* buf, size_t size, off64_t at),
      (fd, buf, shortened(act, size), at))
ON_FD(ssize_t, pwrite, kind_pwrite, (int fd, const void* buf, size_t size, off_t at),
      (fd, buf, shortened(act, size), at))
ON_FD(ssize_t, pwrite64, kind_pwrite, (int fd, const void* buf, size_t size, off64_t at),
      (fd, buf, shortened(act, size), at))
ON_SYNC(fsync, kind_fsync)
ON_SYNC(fdatasync, kind_fdatasync)
ON_FD(int, ftruncate, kind_ftruncate, (int fd, off_t length), (fd, length))
ON_FD(int, ftruncate64, kind_ftruncate, (int fd, off64_t length), (fd, length))
ON_FD(off_t, lseek, kind_lseek, (int fd, off_t offset, int whence), (fd, offset, whence))
ON_FD(off64_t, lseek64, kind_lseek, (int fd, off64_t offset, int whence), (fd, offset, whence))
ON_FD(int, fstat, kind_fstat, (int fd, struct stat* buf), (fd, buf))
ON_FD(int, fstat64, kind_fstat, (int fd, struct stat64* buf), (fd, buf))
ON_FD(int, fchmod, kind_fchmod, (int fd, mode_t mode), (fd, mode))
ON_FD(int, fchown, kind_fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))

ON_NAME(unlink, kind_unlink, (const char* path), (path), removed(path))
ON_NAME(unlinkat, kind_unlink, (int dir, const char* path, int flags), (dir, path, flags),
        removed(path))
ON_NAME(remove, kind_unlink, (const char* path), (path), removed(path))
ON_NAME(truncate, kind_truncate, (const char* path, off_t length), (path, length), (void)0)
ON_NAME(stat, kind_stat, (const char* path, struct stat* buf), (path, buf), (void)0)
ON_NAME(lstat, kind_stat, (const char* path, struct stat* buf), (path, buf), (void)0)
ON_NAME(fstatat, kind_stat, (int dir, const char* path, struct stat* buf, int flags),
        (dir, path, buf, flags), (void)0)

ON_RENAME(rename, (const char* from, const char* to), (from, to))
ON_RENAME(renameat, (int from_dir, const char* from, int to_dir, const char* to),
          (from_dir, from, to_dir, to))
ON_RENAME(renameat2, (int from_dir, const char* from, int to_dir, const char* to, unsigned flags),
          (from_dir, from, to_dir, to, flags))

// A write is on a watched file or, on descriptor 1, an output.
ssize_t write(int fd, const void* buf, size_t size) {
    if (fd == STDOUT_FILENO) {
        const ssize_t result = REAL(write)(fd, buf, size);
        output(result > 0 ? (size_t)result : 0);
        return result;
    }
    const enum act act = count(kind_write, fd_index(fd), NULL);
    if (act == act_fail) {
        return fail();
    }
    const ssize_t result = REAL(write)(fd, buf, shortened(act, size));
    after(act);
    return result;
}

// The C library's own stream calls reach its write inside the library,
// past this one: the program's output through standard output is counted
// here.
size_t fwrite(const void* buf, size_t size, size_t n, FILE* stream) {
    const size_t result = REAL(fwrite)(buf, size, n, stream);
    if (stream == stdout) {
        output(result * size);
    }
    return result;
}

int fputs(const char* text, FILE* stream) {
    const int result = REAL(fputs)(text, stream);
    if (stream == stdout) {
        output(result >= 0 ? strlen(text) : 0);
    }
    return result;
}

// The kernel frees the descriptor even when close reports an error, so a
// failing close is made all the same.
int close(int fd) {
    const int index = fd_index(fd);
    const enum act act = count(kind_close, index, NULL);
    if (index >= 0) {
        set_fd(fd, -1);
        disk.fd_nodes[fd] = 0;
    }
    const int result = REAL(close)(fd);
    after(act);
    if (act == act_fail) {
        return fail();
    }
    return result;
}
