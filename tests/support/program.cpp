#include "support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;  // NOLINT(readability-identifier-naming)

namespace support {
namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The environment of the test, less anything that would steer the program
// or the fault injector from outside, plus the call's own variables.
std::vector<std::string> child_environment(const program_call& call) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var(*e);
        if (var.starts_with("HOTEL_FAULT_") || var.starts_with("LD_PRELOAD=") ||
            var.starts_with("ASAN_OPTIONS=") || var.starts_with("UBSAN_OPTIONS=")) {
            continue;
        }
        env.emplace_back(var);
    }
    // A sanitized program must not refuse to run behind a preloaded library,
    // and its reports must stand out from the program's own exit statuses.
    env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0:exitcode=86");
    env.emplace_back("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87");
    for (const auto& [name, value] : call.env) {
        env.push_back(name);
        env.back().append("=").append(value);
    }
    return env;
}

}  // namespace

std::string program_end::describe() const {
    if (timed_out) {
        return "no end within the time limit";
    }
    if (exited) {
        return "exit status " + std::to_string(exit_code);
    }
    return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

std::string program_end::sanitizer_report() const {
    for (const char* mark : {"Sanitizer", "runtime error:"}) {
        if (const std::size_t at = err.find(mark); at != std::string::npos) {
            return err.substr(at > 200 ? at - 200 : 0, 2000);
        }
    }
    return {};
}

namespace {

// The files that hold a call's standard streams.
struct stream_files {
    std::string in, out, err;

    explicit stream_files(const program_call& call) {
        const std::filesystem::path base = call.streams.empty()
                                               ? call.folder.parent_path() / call.folder.filename()
                                               : call.streams;
        in = base.string() + ".in";
        out = base.string() + ".out";
        err = base.string() + ".err";
    }

    void remove() const {
        std::error_code ignored;
        for (const std::string& stream : {in, out, err}) {
            std::filesystem::remove(stream, ignored);
        }
    }
};

// The strings of `words` as the system's calls take a list of them, ended
// by a null pointer.
std::vector<char*> c_strings(std::vector<std::string>& words) {
    std::vector<char*> list;
    list.reserve(words.size() + 1);
    for (std::string& word : words) {
        list.push_back(word.data());
    }
    list.push_back(nullptr);
    return list;
}

// Starts the program of `call` in a process group of its own, so that a
// kill of the group ends what a wrapper started too. Standard input is the
// descriptor `input`, or the file streams.in when it is -1.
pid_t start(const program_call& call, const stream_files& streams, int input) {
    std::vector<std::string> env = child_environment(call);
    const std::vector<char*> envp = c_strings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, call.folder.c_str());
    std::vector<std::string> command = call.wrapper;
    command.push_back(call.binary.string());
    command.insert(command.end(), call.args.begin(), call.args.end());
    const std::vector<char*> argv = c_strings(command);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(spawned));
    }
    return pid;
}

program_end run_once(const program_call& call) {
    const stream_files streams(call);
    if (call.input_descriptor < 0) {
        std::ofstream(streams.in, std::ios::binary) << call.input;
    }
    const pid_t pid = start(call, streams, call.input_descriptor);

    program_end end;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + call.timeout;
    auto pause = std::chrono::microseconds(100);
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            end.timed_out = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        // Never past the deadline: a test that kills at a chosen moment
        // needs the kill to come then.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    if (!end.timed_out) {
        end.exited = WIFEXITED(status);
        end.exit_code = end.exited ? WEXITSTATUS(status) : -1;
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    end.out = slurp(streams.out);
    end.err = slurp(streams.err);
    streams.remove();
    return end;
}

}  // namespace

program_end run_program(const program_call& call) {
    program_end end = run_once(call);
    // Under a heavy load wine now and then fails to start a program: the run
    // ends with status 1 and not a byte on either stream. The program itself
    // never ends so: whatever it does, even the work it finishes at a start,
    // it says something first. Such a run did nothing, and is made again.
    for (int tries = 1; !call.wrapper.empty() && tries < 4 && end.exited && end.exit_code == 1 &&
                        end.out.empty() && end.err.empty();
         ++tries) {
        end = run_once(call);
    }
    return end;
}

running_program::running_program(const program_call& call)
    : call_(call), streams_(stream_files(call).out), errors_(stream_files(call).err) {
    int ends[2];
    // Neither end is inherited as it stands: the program gets the reading
    // end as its standard input only, so that it sees the end of input once
    // the test closes the writing end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    try {
        pid_ = start(call_, stream_files(call_), ends[0]);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    ::close(ends[0]);
    input_ = ends[1];
}

running_program::~running_program() {
    if (input_ >= 0) {
        ::close(input_);
    }
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    stream_files(call_).remove();
}

void running_program::answer(std::string_view text) const {
    while (!text.empty()) {
        const ssize_t n = ::write(input_, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error(std::string("cannot answer the program: ") +
                                     std::strerror(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool running_program::wait_for(std::string_view text) const {
    const auto deadline = std::chrono::steady_clock::now() + call_.timeout;
    while (out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int running_program::finish() {
    ::close(input_);
    input_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string running_program::out() const {
    return slurp(streams_);
}

std::string running_program::err() const {
    return slurp(errors_);
}

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::filesystem::path built_program() {
    return HOTEL_BINARY;
}

program_call program_under_test() {
    program_call call{.binary = env_or("HOTEL_TEST_BINARY", HOTEL_BINARY)};
    if (const std::string wrapper = env_or("HOTEL_TEST_WRAPPER", ""); !wrapper.empty()) {
        call.wrapper.push_back(wrapper);
        call.timeout = std::chrono::seconds(60);
    }
    return call;
}

bool crlf_mode() {
    return env_or("HOTEL_TEST_CRLF", "") == "1";
}

std::string without_cr(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') {
            out += text[i];
        }
    }
    return out;
}

}  // namespace support
