/*
 * Makes small file systems in image files, mounts them through loop devices and copies the images,
 * for tests that need a real ext4, XFS or btrfs. A test asks unavailable() whether a kind can be
 * used here, makes a scratch folder, and has mounted::make() create, format and mount an image in
 * it. It then uses sync() or commit() to bring changes down to the image, and copy_image() to take
 * the image as it stands, which can be mounted in turn. Failures are thrown, except where a
 * function returns its reason as text, with empty text for success.
 */
#include "realfs/image.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

// POSIX leaves this declaration to the program; run_command() copies the variables from it.
extern char** environ;  // NOLINT(readability-identifier-naming)

namespace realfs {

namespace fs = std::filesystem;

namespace {

// 64 bits wide, so that the sizes built from it are too; 128 * mib is 134,217,728.
constexpr std::uint64_t mib = std::uint64_t{1024} * 1024;

// The default argument reads errno at the call. A caller that has made another system call since
// the failure passes the error it saved.
[[noreturn]] void fail(const std::string& what, int error = errno) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// The descriptor closed at the end of its scope.
struct descriptor {
    int fd;
    explicit descriptor(int f) : fd(f) {}
    // A negative number is a failed open, so callers can wrap the result first and test it
    // afterwards.
    ~descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Two owners would close the same number twice, and the second close could hit a file opened
    // in between.
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
};

// Looks in each folder of PATH and then in the two sbin folders, which an ordinary PATH may lack.
bool on_path(const std::string& command) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    dirs += ":/sbin:/usr/sbin";
    for (std::size_t start = 0; start <= dirs.size();) {
        // The last entry has no colon after it, so npos is cut to the length. In
        // "/bin:/sbin:/usr/sbin" the entries start at 0, 5 and 11; the last ends at 20, and start
        // becomes 21, past the length, which ends the loop.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        // Empty entries are skipped, among them the one before the first colon when PATH is unset.
        if (end > start &&
            ::access((dirs.substr(start, end - start) + "/" + command).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Attaches `image` to a free loop device that detaches itself when the last
// user (the mount) lets go of it; the device's path and its descriptor.
std::pair<std::string, int> attach(const fs::path& image) {
    const descriptor backing(::open(image.c_str(), O_RDWR | O_CLOEXEC));
    if (backing.fd < 0) {
        fail("cannot open " + image.string());
    }
    const descriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.fd < 0) {
        fail("cannot open /dev/loop-control");
    }
    // Another test may take the free device between the two calls.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // This only names a free device and does not reserve it; 7 means /dev/loop7.
        const int number = ::ioctl(control.fd, LOOP_CTL_GET_FREE);
        if (number < 0) {
            fail("no free loop device");
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        // Only a missing node is waited for, at most 100 times 10 ms, about a second; other errors
        // fail at once.
        for (int wait = 0; fd < 0 && errno == ENOENT && wait < 100; ++wait) {
            ::usleep(10'000);  // the node is still being made
            fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0) {
            fail("cannot open " + device);
        }
        loop_config config{};
        config.fd = static_cast<unsigned>(backing.fd);
        // With this flag the device detaches at its last close, so the descriptor returned must
        // stay open until the mount holds the device. The caller has to close it.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            return {device, fd};
        }
        // Saved before the close, which may change errno. EBUSY means that another process took
        // the device first, and the next round asks for a new one.
        const int error = errno;
        ::close(fd);
        if (error != EBUSY) {
            fail("cannot attach " + image.string() + " to " + device, error);
        }
    }
    fail("no loop device stayed free", EBUSY);
}

}  // namespace

// The second string is the type given to mount, so two rows can share ext4. With data=writeback,
// ext4 may commit a file's metadata before its data is on disk, which the default mode does not
// allow for newly allocated blocks.
const std::vector<kind>& kinds() {
    static const std::vector<kind> all = {
        {"ext4", "ext4", {"mkfs.ext4", "-q", "-F", "-m", "0"}, "", "", 16 * mib},
        {"ext4_writeback",
         "ext4",
         {"mkfs.ext4", "-q", "-F", "-m", "0"},
         "data=writeback",
         "",
         16 * mib},
        // XFS refuses a second file system of the same UUID unless told.
        {"xfs", "xfs", {"mkfs.xfs", "-q", "-f"}, "", "nouuid", 16 * mib},
        // The smallest a btrfs device may be is 114,294,784 bytes; the image
        // is sparse, and a fresh one holds about 5 MB.
        {"btrfs", "btrfs", {"mkfs.btrfs", "-q", "-f"}, "", "", 128 * mib},
    };
    return all;
}

// Returns why the kind cannot be used, or empty text. The cheap checks come first; the trial mount
// is made only for a type the kernel does not list yet.
std::string unavailable(const kind& k) {
    if (::geteuid() != 0) {
        return "mounting a file system needs root";
    }
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        return std::string("no loop devices here: /dev/loop-control: ") + std::strerror(errno);
    }
    if (!on_path(k.mkfs.front())) {
        return k.mkfs.front() + " is not installed (tools/install-test-deps installs it)";
    }
    std::ifstream known("/proc/filesystems");
    const std::string list{std::istreambuf_iterator<char>(known), std::istreambuf_iterator<char>()};
    // The tab before and the line end after make this match a whole name, not part of a longer
    // one.
    if (list.find(std::string("\t") + k.type + "\n") == std::string::npos) {
        // The kernel may still load it as a module at the first mount.
        const scratch probe;
        try {
            // The object returned is destroyed at the end of this statement, so the trial is
            // unmounted before the probe folder is removed.
            mounted::make(k, probe.path() / "probe.img", probe.path() / "probe");
        } catch (const std::exception& e) {
            return std::string("this kernel cannot mount ") + k.type + ": " + e.what();
        }
    }
    return {};
}

scratch::scratch() {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "hotel-realfs-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X, so the path is taken from the pattern only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp " + pattern);
    }
    path_ = pattern;
}

// A scratch must outlive the mounts inside it, so declare it before them; otherwise remove_all
// would walk into a mounted file system.
scratch::~scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

mounted mounted::make(const kind& k, const fs::path& image, const fs::path& where) {
    {
        // Truncating to nothing and then extending leaves one hole, without old content and taking
        // almost no space. The block closes the file before mkfs opens it.
        const descriptor fd(::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (fd.fd < 0 || ::ftruncate(fd.fd, static_cast<off_t>(k.size)) != 0) {
            fail("cannot make " + image.string());
        }
    }
    std::vector<std::string> argv = k.mkfs;
    argv.push_back(image.string());
    // mkfs.xfs refuses a file system under 300 MB unless it is made for the
    // kernel's own file system tests, which these three variables say.
    const std::string failed =
        run_command(argv, {"TEST_DIR=/nonexistent", "TEST_DEV=" + image.string(), "QA_CHECK_FS=1"});
    if (!failed.empty()) {
        throw std::runtime_error(failed);
    }
    return {k, image, where};
}

mounted::mounted(const kind& k, const fs::path& image, const fs::path& where, bool copy)
    : kind_(k), image_(image), where_(where) {
    std::string options = k.options;
    // A copy carries the UUID of its original, so for XFS the options become "nouuid"; the comma
    // is added only after options already there.
    if (copy && !k.copy_options.empty()) {
        options += (options.empty() ? "" : ",") + k.copy_options;
    }
    fs::create_directories(where);
    auto [device, fd] = attach(image);
    // Held until the constructor ends, past the mount. If the mount fails, closing it here
    // detaches the device, since the destructor does not run for an object whose constructor
    // threw.
    const descriptor loop(fd);
    device_ = device;
    if (::mount(device_.c_str(), where.c_str(), k.type, 0,
                options.empty() ? nullptr : options.c_str()) != 0) {
        fail("cannot mount " + image.string() + " (" + k.type + ") at " + where.string());
    }
    mounted_ = true;
}

// The source gives up the mount, so its destructor does not unmount what the new object now owns.
mounted::mounted(mounted&& other) noexcept
    : kind_(std::move(other.kind_)),
      image_(std::move(other.image_)),
      where_(std::move(other.where_)),
      device_(std::move(other.device_)),
      mounted_(std::exchange(other.mounted_, false)) {}

mounted::~mounted() {
    try {
        unmount();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor reports nothing
    }
}

void mounted::unmount() {
    if (!mounted_) {
        return;
    }
    // Cleared before trying, so that after a failure the destructor does not try again.
    mounted_ = false;
    // A program the test started may still be leaving it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::umount2(where_.c_str(), 0) == 0) {
            return;
        }
        if (errno != EBUSY) {
            break;
        }
        ::usleep(10'000);
    }
    // Detached from the tree now, and from its device once nothing uses it.
    if (::umount2(where_.c_str(), MNT_DETACH) != 0) {
        fail("cannot unmount " + where_.string());
    }
}

// Returns the error text instead of throwing. The kind's own options are given again along with
// the new ones, and without MS_RDONLY the file system becomes writable again.
std::string mounted::remount(bool read_only, const std::string& more) const {
    const unsigned long flags =
        read_only ? MS_REMOUNT | MS_RDONLY : static_cast<unsigned long>(MS_REMOUNT);
    std::string options = kind_.options;
    if (!more.empty()) {
        options += (options.empty() ? "" : ",") + more;
    }
    if (::mount(nullptr, where_.c_str(), nullptr, flags,
                options.empty() ? nullptr : options.c_str()) != 0) {
        return std::strerror(errno);
    }
    return {};
}

// Writes out all data and metadata of this file system, where commit() asks only for what its
// journal or transaction holds.
void mounted::sync() const {
    const descriptor fd(::open(where_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0 || ::syncfs(fd.fd) != 0) {
        fail("cannot sync " + where_.string());
    }
}

void mounted::commit() const {
    if (std::string(kind_.type) == "btrfs") {
        // The transaction commit of its timer, which flushes no data.
        const descriptor fd(::open(where_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::uint64_t transaction = 0;
        // The first call starts the commit and stores its number; the second waits until that one
        // is on disk.
        if (fd.fd < 0 || ::ioctl(fd.fd, BTRFS_IOC_START_SYNC, &transaction) != 0 ||
            ::ioctl(fd.fd, BTRFS_IOC_WAIT_SYNC, &transaction) != 0) {
            fail("cannot commit " + where_.string());
        }
        return;
    }
    // A sync of a fresh, empty file commits the journal (ext4) or forces the
    // log (XFS) with everything logged before it.
    const fs::path marker = where_ / ".commit";
    const descriptor fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // Creating the marker gives the sync something to log. Its removal comes after the sync, so an
    // image copied next may still hold .commit.
    if (fd.fd < 0 || ::fsync(fd.fd) != 0) {
        fail("cannot commit " + where_.string());
    }
    ::unlink(marker.c_str());
}

// Copies what has reached the image; changes the file system still keeps in memory are not in it,
// so call sync() or commit() first for those that should be.
void mounted::copy_image(const fs::path& to) const {
    const descriptor in(::open(image_.c_str(), O_RDONLY | O_CLOEXEC));
    const descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (in.fd < 0 || out.fd < 0) {
        fail("cannot copy " + image_.string() + " to " + to.string());
    }
    const off_t size = ::lseek(in.fd, 0, SEEK_END);
    // The full size is set first, so that a hole at the end is kept without being written.
    if (size < 0 || ::ftruncate(out.fd, size) != 0) {
        fail("cannot copy " + image_.string());
    }
    // Only the parts that hold data: a fresh image is mostly a hole.
    off_t data = ::lseek(in.fd, 0, SEEK_DATA);
    // Goes from one stretch of data to the next. With data at 0 to 4096 and 8192 to 12288 in a
    // file of 16384, it copies those two and the next search fails with ENXIO. The end of the file
    // counts as a hole, so the last stretch has an end too.
    while (data >= 0 && data < size) {
        const off_t hole = ::lseek(in.fd, data, SEEK_HOLE);
        if (hole < 0) {
            fail("cannot copy " + image_.string());
        }
        loff_t from = data;
        loff_t at = data;
        while (from < hole) {
            // May copy less than asked; it moves both offsets on, and the loop asks for the rest.
            const ssize_t moved = ::copy_file_range(in.fd, &from, out.fd, &at,
                                                    static_cast<std::size_t>(hole - from), 0);
            if (moved <= 0) {
                // Zero means the file ended early, which sets no errno.
                fail("cannot copy " + image_.string(), moved == 0 ? EIO : errno);
            }
        }
        data = ::lseek(in.fd, hole, SEEK_DATA);
    }
    // ENXIO is the normal end, no data from here on, and also the answer for an image that is all
    // hole.
    if (data < 0 && errno != ENXIO) {
        fail("cannot copy " + image_.string());
    }
}

// Runs the command and waits for it; returns empty text on exit status 0, otherwise the command
// line, the status and what it wrote to standard error.
std::string run_command(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extra_env) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> args;
    std::vector<char*> envp;
    args.reserve(argv.size() + 1);
    envp.reserve(env.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(
            const_cast<char*>(a.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    // The pointers lead into the strings of env, which must not change from here until the spawn.
    for (const std::string& e : env) {
        envp.push_back(
            const_cast<char*>(e.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    args.push_back(nullptr);
    envp.push_back(nullptr);

    char err_name[] = "/tmp/hotel-realfs-command-XXXXXX";
    // A file rather than a pipe, so that a command with much to say cannot block while this
    // process waits for it. Unlinked at once, it vanishes with its last descriptor.
    const descriptor err(::mkstemp(err_name));
    if (err.fd < 0) {
        fail("mkstemp");
    }
    ::unlink(err_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
    pid_t pid = 0;
    // posix_spawnp searches the PATH of the test, which may lack /sbin.
    std::string program = argv.front();
    // The first folder that has the program wins, since the name then holds a slash and later
    // rounds skip it. args still begins with the short name.
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (program.find('/') == std::string::npos &&
            ::access((dir + program).c_str(), X_OK) == 0) {
            program = dir + program;
        }
    }
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno.
    if (spawned != 0) {
        return "cannot start " + argv.front() + ": " + std::strerror(spawned);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    // The command wrote through a duplicate that shares this file offset, so the offset goes back
    // to the start before reading.
    std::string text;
    char buffer[4096];
    ::lseek(err.fd, 0, SEEK_SET);
    for (ssize_t n = 0; (n = ::read(err.fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::string command;
    for (const std::string& a : argv) {
        command += (command.empty() ? "" : " ") + a;
    }
    // This is the raw wait status: an exit with 1 shows as 256, and death by signal 9 as 9.
    return command + ": status " + std::to_string(status) + ": " + text;
}

}  // namespace realfs
