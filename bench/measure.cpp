// Times a sequence of commands run one after another, as the benchmark's
// stopwatch, and reports their peak memory.
//
//   hotel_measure STEP [';' STEP]...
//   STEP:  ['<FILE'] ['>FILE' | '>>FILE'] ['2>FILE'] PROGRAM [ARG]...
//
// Each step is started directly, with no shell between, with standard input,
// output and error redirected as given (standard input defaults to
// /dev/null). The steps run in order; a failing step ends the sequence.
// One line goes to standard output:
//
//   <wall nanoseconds> <peak resident KiB> <exit status>
//
// The time runs from just before the first step starts to just after the
// last one has ended; the peak is the largest maximum resident set size of
// any step (getrusage of each child), and the status is that of the first
// step that failed, or 0. A step killed by a signal reports 128 + signal.
// Each step runs with address randomization off, so that its peak is the
// same from run to run.
//
// Only C library calls are used, and the release build links the tool
// statically: a child starts as a copy of this process, and its peak memory
// counts this process's size until it executes the step's program, so the
// tool must stay small for the figures of the measured program to be its
// own.

#include <fcntl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct step {
    const char* in = "/dev/null";
    const char* out = nullptr;
    bool append = false;
    const char* err = nullptr;
    char** argv = nullptr;
};

constexpr int max_steps = 16;

[[noreturn]] void usage() {
    std::fputs(
        "usage: hotel_measure ['<IN'] ['>OUT'|'>>OUT'] ['2>ERR'] PROGRAM [ARG]... "
        "[';' STEP]...\n",
        stderr);
    std::exit(2);
}

// Splits argv in place into steps: each ';' becomes the end of a step's
// argument list.
int parse(int argc, char** argv, step* steps) {
    int count = 0;
    int i = 1;
    while (i < argc) {
        if (count == max_steps) {
            usage();
        }
        step& s = steps[count++];
        for (; i < argc; ++i) {
            const char* a = argv[i];
            if (std::strncmp(a, "2>", 2) == 0) {
                s.err = a + 2;
            } else if (std::strncmp(a, ">>", 2) == 0) {
                s.out = a + 2;
                s.append = true;
            } else if (a[0] == '>') {
                s.out = a + 1;
                s.append = false;
            } else if (a[0] == '<') {
                s.in = a + 1;
            } else {
                break;
            }
        }
        if (i == argc || std::strcmp(argv[i], ";") == 0) {
            usage();
        }
        s.argv = argv + i;
        while (i < argc && std::strcmp(argv[i], ";") != 0) {
            ++i;
        }
        if (i < argc) {
            argv[i] = nullptr;  // the ';' ends this step's arguments
            ++i;
            if (i == argc) {
                usage();
            }
        }
    }
    if (count == 0) {
        usage();
    }
    return count;
}

void redirect(const char* file, int flags, int target) {
    const int fd = ::open(file, flags | O_CLOEXEC, 0666);
    if (fd < 0 || ::dup2(fd, target) < 0) {
        std::fprintf(stderr, "hotel_measure: %s: %s\n", file, std::strerror(errno));
        ::_exit(126);
    }
    ::close(fd);
}

// Runs one step; returns its exit status and raises *peak_kib to its peak.
int run(const step& s, long* peak_kib) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("hotel_measure: fork");
        std::exit(2);
    }
    if (pid == 0) {
        redirect(s.in, O_RDONLY, STDIN_FILENO);
        if (s.out != nullptr) {
            redirect(s.out, O_WRONLY | O_CREAT | (s.append ? O_APPEND : O_TRUNC), STDOUT_FILENO);
        }
        if (s.err != nullptr) {
            redirect(s.err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        }
        // With the addresses of the program's mappings random, the kernel
        // maps a different number of a shared library's pages around each
        // fault, and the peak of one and the same run moves by up to 300 KiB;
        // fixed addresses give the same peak every time. Where the call is
        // refused the peak is only noisier.
        const int persona = ::personality(0xffffffff);
        if (persona != -1) {
            ::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);
        }
        ::execvp(s.argv[0], s.argv);
        std::fprintf(stderr, "hotel_measure: %s: %s\n", s.argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("hotel_measure: wait4");
            std::exit(2);
        }
    }
    if (usage.ru_maxrss > *peak_kib) {
        *peak_kib = usage.ru_maxrss;
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

long long now_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    step steps[max_steps];
    const int count = parse(argc, argv, steps);
    long peak_kib = 0;
    int status = 0;
    const long long start = now_ns();
    for (int i = 0; i < count && status == 0; ++i) {
        status = run(steps[i], &peak_kib);
    }
    const long long elapsed = now_ns() - start;
    std::printf("%lld %ld %d\n", elapsed, peak_kib, status);
    return 0;
}
