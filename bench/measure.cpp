// Times a sequence of commands run one after another, as the benchmark's
// stopwatch, and reports their peak memory; or several such sequences at
// once, over and over for a while.
//
//   hotel_measure ['-t' MS] LANE ['&' LANE]...
//   LANE:  STEP [';' STEP]...
//   STEP:  ['<FILE'] ['>FILE' | '>>FILE'] ['2>FILE' | '2>>FILE'] PROGRAM [ARG]...
//
// Each step is started directly, with no shell between, with standard input,
// output and error redirected as given (standard input defaults to
// /dev/null). The steps of a lane run in order; a failing step ends its
// lane. The lanes run at the same time, each once, or with -t over and over
// until MS milliseconds have passed (a round that has begun is finished).
// One line goes to standard output:
//
//   <wall nanoseconds> <peak resident KiB> <exit status> [<rounds of each lane>]...
//
// The time runs from just before the first step starts to just after the
// last one has ended; the peak is the largest maximum resident set size of
// any step (getrusage of each child), and the status is that of the first
// step that failed, or 0. A step killed by a signal reports 128 + signal.
// With -t, the number of whole rounds each lane ran follows. Each step runs
// with address randomization off, so that its peak is the same from run to
// run.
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
    bool err_append = false;
    char** argv = nullptr;
    int lane = 0;
    bool last = false;  // the last step of its lane
};

constexpr int max_steps = 32;

bool is_separator(const char* a) {
    return std::strcmp(a, ";") == 0 || std::strcmp(a, "&") == 0;
}

[[noreturn]] void usage() {
    std::fputs(
        "usage: hotel_measure ['-t' MS] ['<IN'] ['>OUT'|'>>OUT'] ['2>ERR'|'2>>ERR'] PROGRAM "
        "[ARG]... [';' STEP]... ['&' LANE]...\n",
        stderr);
    std::exit(2);
}

// Splits argv in place into steps, from argv[first] on: each ';' or '&'
// becomes the end of a step's argument list, and each '&' also ends a lane.
int parse(int argc, char** argv, int first, step* steps) {
    int count = 0;
    int lane = 0;
    int i = first;
    while (i < argc) {
        if (count == max_steps) {
            usage();
        }
        step& s = steps[count++];
        s.lane = lane;
        for (; i < argc; ++i) {
            const char* a = argv[i];
            if (std::strncmp(a, "2>>", 3) == 0) {
                s.err = a + 3;
                s.err_append = true;
            } else if (std::strncmp(a, "2>", 2) == 0) {
                s.err = a + 2;
                s.err_append = false;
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
        if (i == argc || is_separator(argv[i])) {
            usage();
        }
        s.argv = argv + i;
        while (i < argc && !is_separator(argv[i])) {
            ++i;
        }
        s.last = i == argc || argv[i][0] == '&';
        if (i < argc) {
            lane += s.last ? 1 : 0;
            argv[i] = nullptr;  // the separator ends this step's arguments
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

// Starts one step; returns its process.
pid_t start(const step& s) {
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
            redirect(s.err, O_WRONLY | O_CREAT | (s.err_append ? O_APPEND : O_TRUNC),
                     STDERR_FILENO);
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
    return pid;
}

// Waits for any step to end; returns its process and exit status, and raises
// *peak_kib to its peak.
pid_t finish(int* status, long* peak_kib) {
    int raw = 0;
    struct rusage usage {};
    pid_t pid = 0;
    while ((pid = ::wait4(-1, &raw, 0, &usage)) < 0) {
        if (errno != EINTR) {
            std::perror("hotel_measure: wait4");
            std::exit(2);
        }
    }
    if (usage.ru_maxrss > *peak_kib) {
        *peak_kib = usage.ru_maxrss;
    }
    *status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return pid;
}

long long now_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    long long for_ns = -1;  // with -t: how long the lanes go on
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
        for_ns = std::atoll(argv[2]) * 1000000LL;
        first = 3;
    }
    step steps[max_steps];
    const int count = parse(argc, argv, first, steps);
    const int lanes = steps[count - 1].lane + 1;
    // Per lane: the step running, its process, and the rounds done.
    int current[max_steps];
    pid_t running[max_steps];
    long rounds[max_steps] = {};
    long peak_kib = 0;
    int status = 0;
    const long long begin = now_ns();
    for (int i = 0, lane = 0; i < count; ++i) {
        if (i == 0 || steps[i - 1].last) {
            current[lane] = i;
            running[lane++] = start(steps[i]);
        }
    }
    for (int active = lanes; active > 0;) {
        int step_status = 0;
        const pid_t pid = finish(&step_status, &peak_kib);
        int lane = 0;
        while (lane < lanes && running[lane] != pid) {
            ++lane;
        }
        if (lane == lanes) {
            continue;  // not a step of ours
        }
        int next = current[lane];
        if (step_status != 0) {
            status = status == 0 ? step_status : status;
            --active;
            continue;
        }
        if (steps[next].last) {
            ++rounds[lane];
            while (next > 0 && !steps[next - 1].last) {
                --next;  // back to the lane's first step
            }
            if (for_ns < 0 || now_ns() - begin >= for_ns) {
                --active;
                continue;
            }
        } else {
            ++next;
        }
        current[lane] = next;
        running[lane] = start(steps[next]);
    }
    const long long elapsed = now_ns() - begin;
    std::printf("%lld %ld %d", elapsed, peak_kib, status);
    for (int lane = 0; for_ns >= 0 && lane < lanes; ++lane) {
        std::printf(" %ld", rounds[lane]);
    }
    std::printf("\n");
    return 0;
}
