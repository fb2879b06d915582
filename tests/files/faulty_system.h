// A system for the file layer's fault tests, on every system: it passes each
// primitive on to the real one, and fails a chosen call, cuts a chosen
// transfer short, or cuts the power at a chosen call. It keeps, for the
// working folder, what a power cut would leave: each file as of its last
// sync, and the folder's names as of the folder's last sync.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

#include "files/system.h"

class faulty_system final : public files::sys::system {
  public:
    enum class fault {
        none,
        fail,            // the call fails with the armed error, and does nothing
        short_transfer,  // a read or write moves only a part of what it was given
        power_cut,       // the call and every later one fail, and do nothing
    };

    // Learns the files of the working folder, all taken as durable.
    faulty_system();

    // Arms `kind` at the `n`-th call from now (1 is the next call).
    void arm(fault kind, unsigned long n, int code = EIO);
    // Fails with `code` every read at an offset that reaches byte `offset`
    // of a file or past it; unlike the armed call, the same whichever
    // thread reads first.
    void fail_reads_from(std::int64_t offset, int code = EIO) {
        fail_reads_from_ = offset;
        code_ = code;
    }
    // True once the armed call came.
    [[nodiscard]] bool struck() const { return struck_; }

    // After a power cut, once every file is closed: makes the working folder
    // what the disk would hold after it, and takes that as durable.
    void lose_what_was_not_synced();

    int open_folder(const char* path, files::sys::folder& dir) override;
    void close_folder(files::sys::folder& dir) override;
    int folder_status(const files::sys::folder& dir, files::sys::file_status& status) override;
    int open_in(const files::sys::folder& dir, const char* name, files::sys::open_mode mode,
                std::uint32_t create_mode, files::sys::file& f,
                files::sys::file_status& status) override;
    int link_in(const files::sys::folder& dir, const char* name,
                files::sys::link_status& link) override;
    int status_in(const files::sys::folder& dir, const char* name,
                  files::sys::file_status& status) override;
    int rename_in(const files::sys::folder& dir, const char* from, const char* to) override;
    int remove_in(const files::sys::folder& dir, const char* name) override;
    int sync_folder(const files::sys::folder& dir) override;
    int read(files::sys::file f, char* to, std::size_t size, std::size_t& got) override;
    int read_at(files::sys::file f, std::int64_t offset, char* to, std::size_t size,
                std::size_t& got) override;
    int write(files::sys::file f, std::string_view text, std::size_t& wrote) override;
    int size(files::sys::file f, std::int64_t& bytes) override;
    int truncate(files::sys::file f, std::int64_t bytes) override;
    int sync(files::sys::file f) override;
    int close(files::sys::file& f) override;
    int take_status(files::sys::file f, const files::sys::file_status& status) override;
    int lock(files::sys::file f, bool wait) override;
    int exists(const char* name) override;
    int real_folder(const char* path, std::string& real) override;
    int may_write(const files::sys::folder& dir, const char* name, files::sys::file f) override;
    int hold_for_writing(const files::sys::folder& dir, const char* name,
                         files::sys::file& held) override;

  private:
    // Counts a call; true when it must fail, with `err` its error.
    bool fails(int& err);
    // True when this call is the armed short transfer.
    bool cut_short();
    // What the file `name` of the working folder holds now.
    std::string content_of(const std::string& name);
    // Learns the working folder as it is now, all of it durable.
    void learn_folder();
    // A file just opened under `name`, or made there when `made`.
    void opened(const char* name, const files::sys::file& f, bool made);

    files::sys::system& real_;
    fault armed_ = fault::none;
    unsigned long countdown_ = 0;
    int code_ = 0;
    std::int64_t fail_reads_from_ = -1;
    bool struck_ = false;
    bool dead_ = false;

    // A file of the folder is a node: the names stand for nodes, as a
    // folder's entries stand for inodes.
    int next_node_ = 0;
    std::map<std::string, int> names_;
    std::map<std::string, int> durable_names_;
    std::map<int, std::string> durable_content_;
    std::map<std::intptr_t, int> open_nodes_;
};
