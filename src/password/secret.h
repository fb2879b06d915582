// What keeps the administrator password from outliving its use: the
// process kept out of core files and other accounts' reach, and the bytes
// of typed attempts and password words overwritten once they are used.
#pragma once

#include <cstddef>
#include <string>

namespace password {

// Called first thing at the start. On Linux the process becomes
// non-dumpable (no core file, no debugger of the same account attaching)
// and its core size limit is set to zero; on Windows a crash invokes no
// error report, which would write a dump of the memory, and libraries are
// loaded from the system folder only, never from the program's folder or
// the working folder.
void protect_process();

// Overwrites `n` bytes at `bytes` with zeros, in a way the compiler cannot
// leave out as a dead store.
void wipe(void* bytes, std::size_t n);

// Overwrites all the memory `text` holds, its whole capacity, and empties
// it.
inline void wipe(std::string& text) {
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

// Appends `c` to `text` like push_back, but when the text must grow, the
// buffer it leaves is wiped first, so that no copy of a secret stays in
// freed memory.
inline void append_secret(std::string& text, char c) {
    if (text.size() == text.capacity()) {
        std::string bigger;
        bigger.reserve(2 * text.capacity() + 1);
        bigger.assign(text);
        wipe(text);
        text.swap(bigger);
    }
    text.push_back(c);
}

// A string that is wiped when it ends.
class secret_text {
  public:
    secret_text() = default;
    ~secret_text() { wipe(text); }
    secret_text(const secret_text&) = delete;
    secret_text& operator=(const secret_text&) = delete;

    std::string text;
};

}  // namespace password
