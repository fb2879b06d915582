// The journal: the record of an operation over several data files that is
// under way. It is written and synced before the operation's first change
// and removed once its last change is done, so that an operation cut short
// by a crash can be carried through to its end at the next start. It names
// the operation and all that is needed to do each of its steps again.
//
// It is plain text, one entry a line, and ends with a line "end N", N the
// number of bytes before that line, so that a record cut short while it was
// written is told apart from a whole one:
//
//   hotel journal
//   check-in
//   register-length 1234
//   record Maria 203 1GB yes
//   end 69
//
//   hotel journal
//   checkout
//   guest Alice
//   rooms-length 567
//   room 201
//   room 203
//   end 70
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace records {

// A check-in: the record line goes after the register's first
// register_length bytes; then the guest's requests and the room go.
struct check_in_intent {
    std::string record;  // the record line, without its line break
    std::int64_t register_length = 0;

    [[nodiscard]] std::string_view name() const;
    [[nodiscard]] std::string_view room() const;
};

// A checkout: the guest's records leave the register; then the rooms go
// after the free-room file's first rooms_length bytes, one a line.
struct checkout_intent {
    std::string guest;
    std::int64_t rooms_length = 0;
    std::vector<std::string> rooms;  // each once, in the register's order
};

using intent = std::variant<check_in_intent, checkout_intent>;

// The journal's text for an operation.
std::string journal_text(const intent& what);

// What a journal's text holds.
struct journal_entry {
    enum class state {
        torn,     // cut short while it was written: its operation never began
        whole,    // `what` holds the operation
        garbage,  // not cut short, but no operation of this program
    };
    state found = state::garbage;
    std::optional<intent> what;
    std::string problem;  // for garbage: what is wrong, for the person at the desk
};

// The longest journal this program reads; one of a checkout of a guest of
// 40,000 rooms is shorter.
inline constexpr std::size_t journal_limit = std::size_t{1} << 20;

// Reads a journal's text. Each name and room in it is one word of at most
// field_limit bytes, as the dialogue stores them; any other is garbage. A text that begins as a
// journal does and lacks the end line, or is a start of the first line, or is nothing but NUL bytes
// after such a start (a crash may leave those where the data did not reach
// the disk), is torn. A text with the end line but anything amiss is garbage.
// Its lines may end in "\r\n" or a lone '\r' as well, as an editor saves
// them.
journal_entry parse_journal(std::string_view text);

// How the person at the desk hears of an operation: "the check-in of Maria
// (room 203)", "the checkout of Alice (rooms 201 203)".
std::string describe(const intent& what);

}  // namespace records
