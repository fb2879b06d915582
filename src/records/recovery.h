// What an operation cut short leaves in the data folder, carried through to
// its end before any writing operation begins, and at the start of the
// program.
#pragma once

#include <optional>
#include <string_view>

#include "files/error.h"
#include "files/readers.h"
#include "records/folder.h"

namespace records {

// Carries a journal left in the data folder through to its end and removes
// the temporaries left there; `tell` hears one line of what was done (a
// finished operation, or a journal removed that was cut short before its
// operation began). Returns the failure after which nothing may be
// written: the journal cannot be read (fate `unread`), a step failed
// (`unfinished`: the journal stays, to be finished later), or the journal
// makes no sense (`garbled`) or does not fit the data files (`misfit`): it
// and every file are left exactly as they are (`left_alone`).
// REQUIRES: the folder's lock is held.
[[nodiscard]] files::io_result finish_left_work(const data_folder& where,
                                                void (*tell)(std::string_view));

// Opens `reader` on the data file `file` for an operation that only reads
// it. When the folder that holds the file has a journal, closes the file,
// carries the journal through as writing_folder::open does, under the lock,
// gives the lock back and opens the file again, so that no reader sees the
// half state of an operation cut short. Returns the failure of that, if
// any; the file is opened all the same. A folder with no journal costs the
// reader's own open (which tells whether the file is a link: the journal
// then stands beside the file it leads to) and one look for the journal.
[[nodiscard]] files::io_result open_finished(std::optional<files::line_reader>& reader,
                                             const char* file, void (*waiting)(),
                                             void (*tell)(std::string_view));

// The start of the program, before the dialogue: when the data folder holds
// a journal or a temporary, does what writing_folder::open does and gives
// the lock back. Returns its failure, if any. A folder with nothing left is
// not locked, and one whose data files cannot be found is left to the
// writing operations, which report it.
[[nodiscard]] files::io_result tidy_up(void (*waiting)(), void (*tell)(std::string_view));

}  // namespace records
