// Compiled by dropped_results.cmake once for each CASE: each case drops the
// result of a console call that says whether something worked, and the
// compiler must refuse it. CASE 0 drops nothing and must compile.
#include <string>

#include "console/console.h"
#include "console/terminal.h"

void drop_a_result() {
    std::string failure;
    console::output_batch batch;
    static_cast<void>(failure);
    static_cast<void>(batch);
#if CASE == 1
    console::ask_record({});
#elif CASE == 2
    console::end_output(0, "the dialogue");
#elif CASE == 3
    batch.reserve(1);
#elif CASE == 4
    console::terminal::written_whole(failure);
#endif
}
