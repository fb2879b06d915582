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
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/folder.h"
#include "records/journal.h"
#include "records/lock.h"
#include "records/record.h"
#include "records/rewrite.h"

namespace records {

// A writing operation's hold on the data: where the data files live, and
// the lock of their folder, held once nothing is left there of an
// operation cut short.
class writing_folder {
  public:
    // One of the data files, as a member of data_folder.
    using data_file = std::string data_folder::*;

    // Finds where the data files live (records/folder.h), takes the lock of
    // their folder (calling `waiting` as folder_lock::acquire does),
    // finishes the work left there (finish_left_work), telling through
    // `tell` what it finished, and checks that each of the files the
    // operation `writes` may be written (check_writable). On failure nothing
    // is held and the line says why nothing may be written now.
    [[nodiscard]] std::optional<std::string> open(std::initializer_list<data_file> writes,
                                                  void (*waiting)(),
                                                  void (*tell)(std::string_view));

    // REQUIRES: open() succeeded.
    [[nodiscard]] const data_folder& where() const { return where_; }

  private:
    data_folder where_;
    folder_lock lock_;
};

// Carries a journal left in the data folder through to its end and removes
// the temporaries left there; `tell` hears one line of what was done (a
// finished operation, or a journal removed that was cut short before its
// operation began). Returns the line of a failure, after which nothing may
// be written: a step failed (the journal stays, to be finished later), or
// the journal makes no sense or does not fit the data files (it and every
// file are left exactly as they are).
// REQUIRES: the folder's lock is held.
[[nodiscard]] std::optional<std::string> finish_left_work(const data_folder& where,
                                                          void (*tell)(std::string_view));

// The start of the program, before the dialogue: when the data folder holds
// a journal or a temporary, does what writing_folder::open does and gives
// the lock back. Returns the line of a failure, if any. A folder with
// nothing left is not locked, and one whose data files cannot be found is
// left to the writing operations, which report it.
[[nodiscard]] std::optional<std::string> tidy_up(void (*waiting)(), void (*tell)(std::string_view));

// A failed step of a check-in or a checkout.
struct stay_failure {
    enum class outcome {
        not_made,  // every data file is as before
        left,      // the journal stays: the operation is finished later
        done,      // every change is made; only the journal's removal may not outlast a crash
    };
    outcome left = outcome::not_made;
    // What failed and what became of the operation, as one line for the
    // person at the desk; empty when the register is missing (see below).
    std::string message;
    // The register could not be opened (or is missing, at a checkout).
    bool register_unopened = false;
};
using stay_result = std::optional<stay_failure>;

// A check-in: the record line goes into the register, the guest's booking
// requests are withdrawn and the room leaves the free-room file.
// REQUIRES: the folder is held by a writing_folder throughout.
class check_in {
  public:
    check_in(const data_folder& where, const guest_record& guest);

    // Writes the journal and appends the record line to the register. A
    // failure undoes what was done, or leaves it to the journal where it
    // cannot.
    [[nodiscard]] stay_result enter();

    // After enter(): withdraws the requests, takes the room off the free
    // rooms and removes the journal. The record line stays whatever fails:
    // the journal then finishes the rest later.
    [[nodiscard]] stay_result finish();

  private:
    const data_folder& where_;
    check_in_intent intent_;
};

// A checkout: every register record of the guest goes, and their rooms go
// back to the free-room file, each once, in the register's order.
// REQUIRES: the folder is held by a writing_folder throughout.
class checkout {
  public:
    checkout(const data_folder& where, std::string guest);

    // Reads the register for the guest's records, writing the others to its
    // temporary. Fails with register_unopened when the register is missing
    // or cannot be opened; nothing is changed.
    [[nodiscard]] stay_result find();
    [[nodiscard]] std::size_t records_found() const { return found_; }
    [[nodiscard]] const std::vector<std::string>& rooms() const { return intent_.rooms; }

    // After find() found records: writes the journal, puts the register
    // without them in place, gives the rooms back and removes the journal.
    // A failure before the register is replaced undoes what was done; one
    // after it leaves the rest to the journal.
    [[nodiscard]] stay_result carry_out();

  private:
    const data_folder& where_;
    checkout_intent intent_;
    drop_records register_;
    std::size_t found_ = 0;
};

}  // namespace records
