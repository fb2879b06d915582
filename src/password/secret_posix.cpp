// The password's protection on Linux and other POSIX systems.

#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cstring>

#include "password/secret.h"

namespace password {

void protect_process() {
#if defined(__linux__)
    // Also makes /proc/<pid>/mem and ptrace unavailable to other processes
    // of the same account.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    const struct rlimit none {};
    ::setrlimit(RLIMIT_CORE, &none);
}

void wipe(void* bytes, std::size_t n) {
    ::explicit_bzero(bytes, n);
}

}  // namespace password
