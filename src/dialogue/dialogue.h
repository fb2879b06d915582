// The program's control: banner, role choice, administrator login and the
// two menu loops.
#pragma once

namespace dialogue {

// Runs the whole console dialogue and returns the exit status.
int run();

}  // namespace dialogue
