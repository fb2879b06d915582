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
    // True once the armed call came.
    [[nodiscard]] bool struck() const { return struck_; }

    // After a power cut, once every file is closed: makes the working folder
    // what the disk would hold after it, and takes that as durable.
    void lose_what_was_not_synced();

    int open_read(const char* name, files::sys::file& f) override;
    int open_append(const char* name, files::sys::file& f) override;
    int create_new(const char* name, bool append, files::sys::file& f, bool owner_only) override;
    int read(files::sys::file f, char* to, std::size_t size, std::size_t& got) override;
    int read_at(files::sys::file f, std::int64_t offset, char* to, std::size_t size,
                std::size_t& got) override;
    int write(files::sys::file f, std::string_view text, std::size_t& wrote) override;
    int size(files::sys::file f, std::int64_t& bytes) override;
    int truncate(files::sys::file f, std::int64_t bytes) override;
    int sync(files::sys::file f) override;
    int close(files::sys::file& f) override;
    int status_of(const char* name, files::sys::file_status& status) override;
    int take_status(files::sys::file f, const files::sys::file_status& status) override;
    int open_lock(const char* name, files::sys::file& f) override;
    int lock(files::sys::file f, bool wait) override;
    int rename(const char* from, const char* to) override;
    int remove(const char* name) override;
    int exists(const char* name) override;
    int read_link(const char* name, std::string& target) override;
    int real_path(const char* name, std::string& path) override;
    int sync_folder(const char* folder) override;

  private:
    // Counts a call; true when it must fail, with `err` its error.
    bool fails(int& err);
    // True when this call is the armed short transfer.
    bool cut_short();
    // Learns the working folder as it is now, all of it durable.
    void learn_folder();
    // A file just opened under `name`, or made there when `made`.
    void opened(const char* name, const files::sys::file& f, bool made);
    // An open through `open`, counted and failed as any call, then known.
    template <class Open>
    int open_with(const char* name, files::sys::file& f, bool made, Open open);

    files::sys::system& real_;
    fault armed_ = fault::none;
    unsigned long countdown_ = 0;
    int code_ = 0;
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
