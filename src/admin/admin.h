// The administrator's operations, one for each choice of the admin menu.
// Each prints its own prompts, reads its own answers, does its file work and
// prints its results, and returns what became of it: `input_over` when the
// input is over at one of its questions.
#pragma once

#include "console/console.h"

namespace admin {

// 1: lists the booking requests.
console::outcome view_bookings();
// 2: lists the guest register.
console::outcome view_guests();
// 3: checks a guest in: appends the record to the register, withdraws the
// guest's booking requests and takes the room off the free-room file.
// `fatal` when the register cannot be opened.
console::outcome enter_name();
// 4: shows every register record under a guest name.
console::outcome find_name();
// 5: shows every register record of a room.
console::outcome find_room();
// 6: checks a guest out: removes the guest's records from the register and
// gives their rooms back to the free-room file, each once.
// `fatal` when the register cannot be opened or is missing.
console::outcome checkout_guest();

}  // namespace admin
