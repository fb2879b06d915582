// The administrator's operations, one for each choice of the admin menu.
// Each prints its own prompts, reads its own answers, does its file work and
// prints its results.
#pragma once

namespace admin {

// 1: lists the booking requests.
void view_bookings();
// 2: lists the guest register.
void view_guests();
// 3: checks a guest in: appends the record to the register, withdraws the
// guest's booking requests and takes the room off the free-room file.
// Ends the run with status 1 when the register cannot be opened.
void enter_name();
// 4: shows every register record under a guest name.
void find_name();
// 5: shows every register record of a room.
void find_room();
// 6: checks a guest out: removes the guest's records from the register and
// gives their rooms back to the free-room file, each once.
// Ends the run with status 1 when the register cannot be opened.
void checkout_guest();

}  // namespace admin
