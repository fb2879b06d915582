// Check-in and checkout, the operations over several data files, done
// whole: either every change of the operation reaches the disk or none
// does, whatever call fails and whenever the process dies. Each writes the
// journal (records/journal.h) before its first change, makes its changes in
// steps that change nothing more when they are done a second time, and
// removes the journal after its last. What an operation cut short leaves is
// carried through to its end before any writing operation begins, and at
// the start of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/error.h"
#include "records/folder.h"
#include "records/journal.h"
#include "records/record.h"
#include "records/rewrite.h"
#include "records/writing_folder.h"

namespace records {

// A failed step of a check-in or a checkout tells through its fate what
// became of the operation: `not_made` (every data file is as before),
// `left` (the journal stays: the operation is finished later) or `done`
// (every change is made; only the journal's removal may not outlast a
// crash). A register that cannot be opened, or is missing at a checkout,
// fails the open of `where.guests` itself.
using stay_result = files::io_result;

// True when `failed` is the failure to open the register itself (not a
// temporary beside it), after which the operation ends the run.
[[nodiscard]] bool register_unopened(const data_folder& where, const files::io_error& failed);

// A check-in: the record line goes into the register, the guest's booking
// requests are withdrawn and the room leaves the free-room file.
// REQUIRES: the folder is held by a writing_folder throughout (asserted).
class check_in {
  public:
    check_in(writing_folder& folder, const guest_record& guest);

    // Writes the journal and appends the record line to the register. A
    // failure undoes what was done, or leaves it to the journal where it
    // cannot.
    [[nodiscard]] stay_result enter();

    // After enter(): lets go of the files the folder holds
    // (writing_folder::release_files), withdraws the requests, takes the
    // room off the free rooms and removes the journal. The record line stays whatever fails:
    // the journal then finishes the rest later.
    [[nodiscard]] stay_result finish();

  private:
    writing_folder& folder_;
    const data_folder& where_;
    check_in_intent intent_;
};

// A checkout: every register record of the guest goes, and their rooms go
// back to the free-room file, each once, in the register's order.
// REQUIRES: the folder is held by a writing_folder throughout (asserted).
class checkout {
  public:
    checkout(writing_folder& folder, std::string guest);

    // Reads the register for the guest's records, writing the others to its
    // temporary. Fails with the open of the register (register_unopened,
    // ENOENT when it is missing) when it is missing or cannot be opened;
    // nothing is changed.
    [[nodiscard]] stay_result find();
    [[nodiscard]] std::size_t records_found() const { return found_; }
    [[nodiscard]] const std::vector<std::string>& rooms() const { return intent_.rooms; }

    // After find() found records: writes the journal, lets go of the files
    // the folder holds (writing_folder::release_files), puts the register
    // without them in place, gives the rooms back and removes the journal.
    // A failure before the register is replaced undoes what was done; one
    // after it leaves the rest to the journal.
    [[nodiscard]] stay_result carry_out();

  private:
    writing_folder& folder_;
    const data_folder& where_;
    checkout_intent intent_;
    drop_records register_;
    std::size_t found_ = 0;
};

// The steps of a check-in after its record line: the guest's booking
// requests are withdrawn and the room leaves the free-room file. Each
// changes nothing more when it is done again, so that recovery can do them
// a second time.
[[nodiscard]] files::io_result withdraw_and_take(const data_folder& where,
                                                 const check_in_intent& in);

// The rooms a checkout gives back, as the lines it appends to the free-room
// file.
std::string room_lines(const std::vector<std::string>& rooms);

// The path of the journal beside the data files.
std::string journal_of(const data_folder& where);

}  // namespace records
