// Terminal control for the password prompts.
#pragma once

namespace console {

// While alive, characters typed at the terminal on standard input are not
// echoed. Does nothing when standard input is not a terminal. The echo comes
// back when the guard ends, and also when the program is interrupted or
// terminated by a signal while it is alive.
class echo_off {
  public:
    echo_off();
    ~echo_off();
    echo_off(const echo_off&) = delete;
    echo_off& operator=(const echo_off&) = delete;

  private:
    bool active_ = false;
};

}  // namespace console
