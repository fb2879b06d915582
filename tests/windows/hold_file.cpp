// Holds a file open as a spreadsheet program does: for reading and writing,
// sharing only reading, so that no other program may write, rename or
// remove it meanwhile; with "alone", sharing nothing, as some programs do.
// Creates the file FILE.held once it holds the file, and lets go when its
// standard input ends.
//   hold_file FILE [alone]
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "alone")) {
        std::fputs("usage: hold_file FILE [alone]\n", stderr);
        return 2;
    }
    const DWORD shared = argc == 3 ? 0 : FILE_SHARE_READ;
    const HANDLE held = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, shared, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", argv[1], ::GetLastError());
        return 1;
    }
    const std::string mark = std::string(argv[1]) + ".held";
    const HANDLE told = ::CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (told != INVALID_HANDLE_VALUE) {
        ::CloseHandle(told);
    }
    char buffer[64];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) !=
               0 &&
           got != 0) {
    }
    ::CloseHandle(held);
    ::DeleteFileA(mark.c_str());
    return 0;
}
