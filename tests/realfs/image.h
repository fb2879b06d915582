// Small real file systems for the tests: an image file made with the file
// system's own mkfs, attached to a loop device and mounted, as root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace realfs {

// A file system as the tests make and mount it.
struct kind {
    const char* name;  // as the tests name it, e.g. "ext4_writeback"
    const char* type;  // as mount(2) takes it
    std::vector<std::string> mkfs;
    std::string options;  // mount options, e.g. "data=writeback"
    // Further options for a copy of an image mounted beside the original.
    std::string copy_options;
    std::uint64_t size;  // of the image, in bytes
};

// ext4 (the defaults and data=writeback), XFS and btrfs.
const std::vector<kind>& kinds();

// Why the tests cannot make and mount this kind here (not root, no loop
// devices, no mkfs of it), empty when they can.
std::string unavailable(const kind& k);

// A folder for the images of one test, on a memory file system where the
// machine has one, removed with everything in it.
class scratch {
  public:
    scratch();
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// An image mounted on a loop device of its own. The device detaches itself
// once the file system is unmounted, which the destructor does.
class mounted {
  public:
    // Makes a fresh file system of kind `k` in `image` and mounts it at
    // `where`, a folder made for it.
    static mounted make(const kind& k, const std::filesystem::path& image,
                        const std::filesystem::path& where);
    // Mounts the file system an image already holds, which replays its
    // journal first; `copy` when the original may be mounted too.
    mounted(const kind& k, const std::filesystem::path& image, const std::filesystem::path& where,
            bool copy = false);
    ~mounted();
    mounted(const mounted&) = delete;
    mounted& operator=(const mounted&) = delete;
    mounted(mounted&& other) noexcept;
    mounted& operator=(mounted&&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return where_; }
    [[nodiscard]] const std::filesystem::path& image() const { return image_; }
    [[nodiscard]] const std::string& device() const { return device_; }

    // Remounts it read-only or writable again, with `more` options; the
    // error text of a refused remount, empty when it worked.
    [[nodiscard]] std::string remount(bool read_only, const std::string& more = {}) const;
    // Writes everything the file system holds in memory to the device.
    void sync() const;
    // Commits the file system's journal as its periodic commit does, which
    // writes no file's data: a power cut may come just after one.
    void commit() const;
    // Copies the image file as the loop device has left it, without syncing
    // the file system: the copy holds what the device really has, as a
    // power cut would leave it.
    void copy_image(const std::filesystem::path& to) const;
    // Unmounts it now.
    void unmount();

  private:
    kind kind_;
    std::filesystem::path image_;
    std::filesystem::path where_;
    std::string device_;
    bool mounted_ = false;
};

// Runs a command to its end; the text of its failure (the command, its
// status and standard error), empty when it ended with status 0.
std::string run_command(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extra_env = {});

}  // namespace realfs
