#include "records/journal.h"

#include <charconv>
#include <cstddef>
#include <utility>

#include "files/text.h"

namespace records {
namespace {

constexpr std::string_view header = "hotel journal\n";
constexpr std::string_view check_in_line = "check-in";
constexpr std::string_view checkout_line = "checkout";
constexpr std::string_view end_key = "end ";

// The words of a record line, which are joined by single spaces.
std::string_view word_of(std::string_view record, std::size_t index) {
    for (; index > 0; --index) {
        const std::size_t gap = record.find(' ');
        record = gap == std::string_view::npos ? std::string_view() : record.substr(gap + 1);
    }
    return record.substr(0, record.find(' '));
}

// The most digits a length in a journal may have: every number of 18
// decimal digits fits in 64 bits.
constexpr std::size_t max_number_digits = 18;

std::optional<std::int64_t> number_of(std::string_view text) {
    std::int64_t n = 0;
    if (text.empty() || text.size() > max_number_digits || text.front() < '0' ||
        text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (err != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return n;
}

// `count` words joined by single spaces.
bool is_words(std::string_view text, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t gap = text.find(' ');
        if (gap == std::string_view::npos || !files::is_word(text.substr(0, gap))) {
            return false;
        }
        text.remove_prefix(gap + 1);
    }
    return files::is_word(text);
}

// The value of a line "key value", when the line has that key.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ' ') {
        return std::nullopt;
    }
    return line.substr(key.size() + 1);
}

// The number of an end line ("end N"), when `line` is one.
std::optional<std::int64_t> end_count(std::string_view line) {
    if (!line.starts_with(end_key)) {
        return std::nullopt;
    }
    return number_of(line.substr(end_key.size()));
}

// Reads the lines of a journal's body one after another.
class body_lines {
  public:
    explicit body_lines(std::string_view body) : rest_(body) {}

    // The next line without its line break, or nothing at the end.
    std::optional<std::string_view> next() {
        last_.reset();
        if (rest_.empty()) {
            return std::nullopt;
        }
        const std::size_t nl = rest_.find('\n');
        last_ = rest_.substr(0, nl);
        rest_.remove_prefix(nl + 1);
        ++number_;
        return last_;
    }

    [[nodiscard]] bool at_end() const { return rest_.empty(); }

    // The value of the next line, when the line is "key value".
    std::optional<std::string_view> next_value(std::string_view key) {
        return next() ? value_of(*last_, key) : std::nullopt;
    }

    // What is wrong with the last line read, or with the end, where
    // `wanted` belongs.
    [[nodiscard]] std::string problem(std::string_view wanted) const {
        if (!last_) {
            return "it ends where " + std::string(wanted) + " belongs";
        }
        constexpr std::size_t shown = 40;  // the bytes of the line that are quoted
        std::string text(last_->substr(0, shown));
        if (last_->size() > shown) {
            text += "...";
        }
        return "line " + std::to_string(number_) + " is \"" + text + "\" where " +
               std::string(wanted) + " belongs";
    }

  private:
    std::string_view rest_;
    std::optional<std::string_view> last_;
    int number_ = 1;  // the header's
};

journal_entry garbage(std::string problem) {
    return {journal_entry::state::garbage, std::nullopt, std::move(problem)};
}

// The body after the header: the operation and its entries.
journal_entry parse_body(std::string_view body) {
    body_lines lines(body);
    const std::optional<std::string_view> kind = lines.next();
    if (kind == check_in_line) {
        check_in_intent in;
        const std::optional<std::string_view> length = lines.next_value("register-length");
        if (!length || !number_of(*length)) {
            return garbage(lines.problem("the register's length"));
        }
        in.register_length = *number_of(*length);
        const std::optional<std::string_view> record = lines.next_value("record");
        if (!record || !is_words(*record, 4)) {
            return garbage(lines.problem("the record line"));
        }
        in.record = *record;
        if (lines.next()) {
            return garbage(lines.problem("the end line"));
        }
        return {journal_entry::state::whole, in, {}};
    }
    if (kind == checkout_line) {
        checkout_intent out;
        const std::optional<std::string_view> guest = lines.next_value("guest");
        if (!guest || !files::is_word(*guest)) {
            return garbage(lines.problem("the guest's name"));
        }
        out.guest = *guest;
        const std::optional<std::string_view> length = lines.next_value("rooms-length");
        if (!length || !number_of(*length)) {
            return garbage(lines.problem("the free-room file's length"));
        }
        out.rooms_length = *number_of(*length);
        while (!lines.at_end()) {
            const std::optional<std::string_view> room = lines.next_value("room");
            if (!room || !files::is_word(*room)) {
                return garbage(lines.problem("a room"));
            }
            out.rooms.emplace_back(*room);
        }
        return {journal_entry::state::whole, out, {}};
    }
    return garbage(lines.problem("\"check-in\" or \"checkout\""));
}

// The text with every line end as the program writes it, '\n': an editor
// may have saved the journal with "\r\n" or a lone '\r', and the end line
// counts the bytes as the program wrote them.
std::string with_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

}  // namespace

std::string_view check_in_intent::name() const {
    return word_of(record, 0);
}

std::string_view check_in_intent::room() const {
    return word_of(record, 1);
}

std::string journal_text(const intent& what) {
    std::string text(header);
    if (const auto* in = std::get_if<check_in_intent>(&what)) {
        text.append(check_in_line).append("\n");
        text += "register-length " + std::to_string(in->register_length) + "\n";
        text += "record " + in->record + "\n";
    } else {
        const auto& out = std::get<checkout_intent>(what);
        text.append(checkout_line).append("\n");
        text += "guest " + out.guest + "\n";
        text += "rooms-length " + std::to_string(out.rooms_length) + "\n";
        for (const std::string& room : out.rooms) {
            text += "room " + room + "\n";
        }
    }
    return text + std::string(end_key) + std::to_string(text.size()) + "\n";
}

journal_entry parse_journal(std::string_view saved) {
    const std::string newlines = with_newlines(saved);
    const std::string_view text = newlines;
    std::string_view written = text;
    while (!written.empty() && written.back() == '\0') {
        written.remove_suffix(1);
    }
    if (!written.starts_with(header) && !header.starts_with(written)) {
        return garbage("it does not begin as a journal of this program does");
    }
    // The end line is written last, with the rest: where it stands whole,
    // everything before it was written.
    const std::size_t last_start =
        text.size() < 2 ? 0 : text.rfind('\n', text.size() - 2) + 1;  // npos + 1 is 0
    const std::optional<std::int64_t> count =
        text.ends_with('\n') ? end_count(text.substr(last_start, text.size() - last_start - 1))
                             : std::nullopt;
    if (!count) {
        // Cut short, unless an end line stands before the last line.
        for (std::size_t at = text.find("\nend "); at != std::string_view::npos;
             at = text.find("\nend ", at + 1)) {
            const std::size_t nl = text.find('\n', at + 1);
            if (nl != std::string_view::npos && end_count(text.substr(at + 1, nl - at - 1))) {
                return garbage("there is more after its end line");
            }
        }
        return {journal_entry::state::torn, std::nullopt, {}};
    }
    if (*count != static_cast<std::int64_t>(last_start)) {
        return garbage("its end line counts " + std::to_string(*count) + " bytes, but " +
                       std::to_string(last_start) + " stand before it");
    }
    return parse_body(text.substr(header.size(), last_start - header.size()));
}

std::string describe(const intent& what) {
    if (const auto* in = std::get_if<check_in_intent>(&what)) {
        return "the check-in of " + std::string(in->name()) + " (room " + std::string(in->room()) +
               ")";
    }
    const auto& out = std::get<checkout_intent>(what);
    std::string text = "the checkout of " + out.guest;
    if (!out.rooms.empty()) {
        text += out.rooms.size() == 1 ? " (room" : " (rooms";
        for (const std::string& room : out.rooms) {
            text += " " + room;
        }
        text += ")";
    }
    return text;
}

}  // namespace records
