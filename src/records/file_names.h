// The names of every file the system uses, all relative to the working
// folder.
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

// The lock that copies of the program sharing the folder take turns through.
inline constexpr const char* lock_file = "hotel.lock";

}  // namespace records
