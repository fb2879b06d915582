// The operations of the user menu, for prospective guests.
#pragma once

#include "console/console.h"

namespace user {

// 1: lists the free rooms.
console::outcome view_rooms();
// 2: takes a booking request and appends it to the booking-request file;
// `input_over` when the input is over at one of its questions.
console::outcome request_booking();

}  // namespace user
