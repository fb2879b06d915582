// A file opened once for an operation: through the folder that really holds
// it, a link followed only where the folder trusts it, and everything the
// operation decides about the file read from the open file itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/error.h"
#include "files/system.h"

namespace files {

// The most links followed from a name to its file.
inline constexpr int link_limit = 8;

// How an open treats a link under the name.
enum class links {
    trusted,  // followed when its folder trusts it (the data files)
    never,    // never followed (the lock, the journal, the temporaries)
};

// An open folder, shared by the files opened in it; closed with the last.
using shared_folder = std::shared_ptr<const sys::folder>;

// Opens the folder `path` ("" for the working folder).
[[nodiscard]] io_result open_folder(const std::string& path, shared_folder& dir);

// A file of a folder, open for an operation. The file is opened once, by
// its name in the folder that holds it (open_in): a link under the name is
// followed, to a file in another folder, only with links::trusted and only
// when the folder trusts the link (sys::link_status), else the open is
// refused and nothing is read or written through the link. Whatever stands
// there is opened without waiting for it, and anything but a file is
// refused. What the operation needs to know of the file (status()) comes
// from the open file, and so does which file it is: a replacement renames
// its temporary over the name in folder() only while that name still stands
// for the very same file.
class open_file {
  public:
    open_file() = default;
    ~open_file() { close(); }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;

    // Opens `path` as `mode` says. A create mode makes the file in the
    // folder of `path`, with `create_mode` as sys::open_in() takes it. For
    // read and append, nothing under the name (nor the name of a link on
    // the way) is no failure: the file is then missing(). A link that
    // points nowhere is a failure, never a missing file.
    [[nodiscard]] io_result open(const std::string& path, sys::open_mode mode, links follow,
                                 std::uint32_t create_mode = 0666);

    // Closes the file; the folder stays known.
    void close();

    [[nodiscard]] bool is_open() const { return file_.is_open(); }
    [[nodiscard]] bool missing() const { return missing_; }
    // True when the last open() met a link under the name, followed or
    // refused: the file, if any, is then in another folder.
    [[nodiscard]] bool met_link() const { return met_link_; }
    [[nodiscard]] sys::file& file() { return file_; }
    [[nodiscard]] const sys::file_status& status() const { return status_; }
    // The path as the operation names the file, for its messages.
    [[nodiscard]] const std::string& path() const { return path_; }
    // The folder that holds the file, and its name there.
    [[nodiscard]] const shared_folder& folder() const { return folder_; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    io_result refuse(refusal why, std::string through = {});

    std::string path_;
    shared_folder folder_;
    std::string name_;
    sys::file file_;
    sys::file_status status_;
    bool missing_ = false;
    bool met_link_ = false;
};

// Where the file `path` really is: the path of the folder that holds it
// (relative to the working folder, or absolute), and its name there, with
// every link on the way followed as open_file follows one with
// links::trusted. A name that stands for nothing is no failure.
[[nodiscard]] io_result locate(const std::string& path, std::string& folder, std::string& name);

// True when a link stands under the name `path` (one call for a name that
// is no link).
[[nodiscard]] bool is_link(const std::string& path);

}  // namespace files
