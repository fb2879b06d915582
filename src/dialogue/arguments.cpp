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
    "  hotel.lock     the lock that copies sharing the folder take turns through\n"
    "  hotel.journal  a check-in or checkout under way, or one cut short\n"
    "A record line is four words: name, room, WiFi plan, breakfast. The data files\n"
    "may be links into a shared folder; the lock and the journal are then kept\n"
    "there. Several copies may share a folder, also on an NFS v4 or SMB share,\n"
    "whose server keeps the lock; not on FUSE mounts such as sshfs, which do not.\n"
    "\n"
    "A check-in or checkout cut short by a crash is finished at the next start,\n"
    "before the banner, with a line on standard error saying so.\n"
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
