#include "support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;  // NOLINT(readability-identifier-naming)

namespace faults {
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

program_end run_once(const program_call& call) {
    const std::filesystem::path base =
        call.streams.empty() ? call.folder.parent_path() / call.folder.filename() : call.streams;
    const std::string in = base.string() + ".in";
    const std::string out = base.string() + ".out";
    const std::string err = base.string() + ".err";
    std::ofstream(in, std::ios::binary) << call.input;

    std::vector<std::string> env = child_environment(call);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, call.folder.c_str());
    std::vector<std::string> command = call.wrapper;
    command.push_back(call.binary.string());
    command.insert(command.end(), call.args.begin(), call.args.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(spawned));
    }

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
            ::kill(pid, SIGKILL);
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
    end.out = slurp(out);
    end.err = slurp(err);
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

}  // namespace faults
