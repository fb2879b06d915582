// hotel --check: a look at the folder of the hotel's files that tells the
// administrator what is off in it before a guest meets it. It reads every
// file once and changes nothing: it takes no lock and creates no file.
#pragma once

namespace admin {

// Reads the hotel's files in the working folder and prints one line for
// each finding, sorted by file and line, then a summary line. A finding is
// something that makes an operation refuse, lose or misread something, or
// that no operation can have written; a note (marked so) is worth knowing
// and harmless. Returns the exit status: 0 when nothing was found, 1 when
// something was, 2 when a file that had to be read could not be.
int check_folder();

}  // namespace admin
