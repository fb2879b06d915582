#include <cstdio>

#include "console/console.h"
#include "dialogue/arguments.h"
#include "dialogue/dialogue.h"

int main(int argc, char** argv) {
    if (const auto answer = dialogue::answer_arguments({argv + 1, argv + argc})) {
        std::fputs(answer->out.c_str(), stdout);
        std::fputs(answer->err.c_str(), stderr);
        return answer->status;
    }
    const console::session console_session;
    return dialogue::run();
}
