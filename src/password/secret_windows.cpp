// The password's protection on Windows.

#include <windows.h>

#include "password/secret.h"

namespace password {

void protect_process() {
    // Libraries come from System32 only: a bcrypt.dll planted beside
    // hotel.exe or in the shared working folder is never loaded.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A crash does not invoke Windows Error Reporting, which would keep a
    // dump of the process's memory.
    ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

void wipe(void* bytes, std::size_t n) {
    ::SecureZeroMemory(bytes, n);
}

}  // namespace password
