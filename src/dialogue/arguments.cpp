#include "dialogue/arguments.h"

#include <string_view>

namespace dialogue {
namespace {

constexpr std::string_view usage = "usage: hotel [--help | --version]\n";

constexpr std::string_view help =
    "\n"
    "The front desk of a small hotel, in the console. A user (a prospective\n"
    "guest) sees the free rooms and leaves a booking request; the administrator,\n"
    "after giving the password, lists the booking requests and the guests, checks\n"
    "guests in and out, and finds a guest by name or by room.\n"
    "\n"
    "Run without arguments to start the dialogue. It works on these files of the\n"
    "current folder:\n"
    "  rooms.txt      the free rooms, one a line\n"
    "  bookings.txt   the booking requests, one record a line\n"
    "  hotelnew.txt   the guest register, one record a line\n"
    "  pass.txt       the administrator password (only read)\n"
    "A record line is four words: name, room, WiFi plan, breakfast.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

std::optional<command_line_answer> answer_arguments(std::span<char* const> args) {
    if (args.empty()) {
        return std::nullopt;
    }
    if (args.size() == 1) {
        const std::string_view arg = args[0];
        if (arg == "--help") {
            return command_line_answer{0, std::string(usage) + std::string(help), ""};
        }
        if (arg == "--version") {
            return command_line_answer{0, "hotel " HOTEL_VERSION "\n", ""};
        }
    }
    return command_line_answer{2, "", std::string(usage)};
}

}  // namespace dialogue
