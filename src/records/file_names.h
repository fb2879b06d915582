// The names of every file the system uses. The data files are found under
// these names in the working folder; the temporaries, the lock and the
// journal stand beside the data files, in the folder that really holds them
// (records/folder.h).
#pragma once

namespace records {

// The data files.
inline constexpr const char* rooms_file = "rooms.txt";
inline constexpr const char* bookings_file = "bookings.txt";
inline constexpr const char* register_file = "hotelnew.txt";
inline constexpr const char* password_file = "pass.txt";

// The temporaries of the filtered rewrites, one for each file rewritten.
inline constexpr const char* register_temp = "tmp.txt";
inline constexpr const char* bookings_temp = "tmp1.txt";
inline constexpr const char* rooms_temp = "tmp2.txt";
// The temporary that hotel --set-password writes the password file through.
inline constexpr const char* password_temp = "tmp3.txt";

// The lock that copies of the program sharing the folder take turns through.
inline constexpr const char* lock_file = "hotel.lock";

// The journal of a check-in or a checkout under way (records/journal.h).
inline constexpr const char* journal_file = "hotel.journal";

}  // namespace records
