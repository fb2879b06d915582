// The operations of the user menu, for prospective guests.
#pragma once

namespace user {

// 1: lists the free rooms.
void view_rooms();
// 2: takes a booking request and appends it to the booking-request file.
void request_booking();

}  // namespace user
