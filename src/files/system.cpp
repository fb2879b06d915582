#include "files/system.h"

namespace files::sys {
namespace {

// The one piece of program-wide state below the dialogue: the file layer's
// algorithms take no system as an argument, so that every operation reads
// as it runs, and a test reaches every call of them only here. Nothing but
// a system_scope changes it; the program itself never does.
system* installed = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

system& native() {
    static native_system the_system;
    return the_system;
}

system& current() {
    return installed != nullptr ? *installed : native();
}

system_scope::system_scope(system& replacement) : previous_(installed) {
    installed = &replacement;
}

system_scope::~system_scope() {
    installed = previous_;
}

}  // namespace files::sys
