// The fast scans must give exactly what the plain line-by-line rules give:
// each is checked against those rules (or the standard library) on inputs
// that put keys and line ends on every side of the blocks they work in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "admin/admin.h"
#include "console/console.h"
#include "files/text.h"
#include "records/record.h"
#include "records/rewrite.h"
#include "records/scan.h"
#include "support/scratch_folder.h"
#include "user/user.h"

namespace {

// The instruction sets this machine can run, the plain reference first.
std::vector<records::vectors> machine_levels() {
    std::vector<records::vectors> levels = {records::vectors::plain};
    for (const records::vectors v : {records::vectors::sse2, records::vectors::avx2}) {
        if (static_cast<int>(v) <= static_cast<int>(records::widest_vectors())) {
            levels.push_back(v);
        }
    }
    return levels;
}

std::string level_name(records::vectors v) {
    switch (v) {
        case records::vectors::plain:
            return "plain";
        case records::vectors::sse2:
            return "SSE2";
        case records::vectors::avx2:
            return "AVX2";
    }
    return "?";
}

TEST(find_key, agrees_with_string_find_wherever_the_key_stands) {
    const std::vector<std::string> keys = {"a",
                                           "ab",
                                           "aXa",
                                           "guest42",
                                           "0123456789abcdef",
                                           "0123456789abcdefg",
                                           std::string(40, 'k') + "z"};
    for (const records::vectors level : machine_levels()) {
        for (const std::string& key : keys) {
            for (std::size_t at = 0; at <= 70; ++at) {
                // Near misses on both sides of the key: its first and last
                // characters without the middle, and a copy cut short.
                std::string miss(1, key.front());
                if (key.size() >= 3) {
                    miss.append(key.size() - 2, '.').append(1, key.back());
                }
                std::string text = miss;
                text.append(at, '.').append(key).append("...");
                text.append(key, 0, key.size() - 1).append(".").append(miss);
                for (std::size_t from = 0; from <= text.size() + 1; from += 3) {
                    ASSERT_EQ(records::find_key(text, key, from, level),
                              std::string_view(text).find(key, from))
                        << level_name(level) << ": key " << key << " at " << at << " from " << from;
                }
            }
        }
        EXPECT_EQ(records::find_key("short", "longer key", 0, level), std::string_view::npos);
        EXPECT_EQ(records::find_key("", "a", 0, level), std::string_view::npos);
    }
    // Texts of few letters, where the key's ends stand everywhere, and its
    // first eight bytes often before a middle that differs.
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 200, 'a');
        for (char& c : text) {
            c = "ab\n"[random() % 3];
        }
        const std::string key = text.substr(random() % (text.size() + 1), 2 + random() % 18);
        if (key.size() < 2) {
            continue;
        }
        for (const records::vectors level : machine_levels()) {
            for (std::size_t from = 0; from < text.size(); from += 7) {
                ASSERT_EQ(records::find_key(text, key, from, level),
                          std::string_view(text).find(key, from))
                    << level_name(level) << ": " << testing::PrintToString(text) << " " << key;
            }
        }
    }
}

// The plain rule line by line: lines end in "\n" or "\r\n", hold no other
// whitespace than single blanks between words, and begin with no blank.
bool plain_by_lines(std::string_view chunk) {
    while (!chunk.empty()) {
        const std::size_t nl = chunk.find('\n');
        std::string_view line = chunk.substr(0, nl);
        chunk.remove_prefix(nl == std::string_view::npos ? chunk.size() : nl + 1);
        if (line.ends_with('\r') && nl != std::string_view::npos) {
            line.remove_suffix(1);
        }
        if (line.starts_with(' ') || line.find("  ") != std::string_view::npos ||
            line.find_first_of("\t\v\f\r") != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

TEST(has_control_bytes, finds_every_control_byte_wherever_it_stands) {
    for (const records::vectors level : machine_levels()) {
        SCOPED_TRACE(level_name(level));
        for (int b = 0; b < 256; ++b) {
            const bool control = (b < 0x09) || (b >= 0x0e && b < 0x20) || b == 0x7f;
            // At every place: in the blocks of the scan, across their ends,
            // and in the tail after the last block.
            for (std::size_t at = 0; at < 300; ++at) {
                std::string text(300, 'a');
                text[at] = static_cast<char>(b);
                EXPECT_EQ(records::has_control_bytes(text, level), control)
                    << "byte " << b << " at " << at;
            }
        }
        EXPECT_FALSE(records::has_control_bytes("", level));
        EXPECT_FALSE(records::has_control_bytes(std::string(1000, ' ') + "\t\n\r\v\f", level));
    }
}

TEST(is_plain, accepts_only_single_spaces_and_line_ends_between_words) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"alice 101 1GB yes\nbob 102 5GB no\n", true},
        {"alice 101 1GB yes", true},
        {"a b c d \n\n\ne f\n", true},
        {"", true},
        {" alice 101 1GB yes\n", false},
        {"alice 101 1GB yes\n bob 102 5GB no\n", false},
        {"alice  101 1GB yes\n", false},
        {"alice\t101 1GB yes\n", false},
        {"alice 101 1GB yes\r\nbob 102 5GB no\r\n", true},
        {"a b c d \r\n\r\n", true},
        {"alice 101 1GB yes\r\n bob 102 5GB no\r\n", false},
        {"alice 101 1GB yes\rbob 102 5GB no\r", false},
        {"alice 101 1GB yes\r", false},
        {"alice\r101 1GB yes\n", false},
        {"alice 101 1GB yes\r\r\n", false},
        {"alice 101 1GB\vyes\n", false},
        {"alice 101 1GB\fyes\n", false},
    };
    for (const auto& [chunk, plain] : rows) {
        EXPECT_EQ(records::is_plain(chunk), plain) << '"' << chunk << '"';
    }
    // Any byte changed anywhere in a long chunk, at every position within
    // the blocks the scan looks at together, is judged as the line rule
    // judges it.
    const std::string clean =
        "guest1 1000001 5GB yes\nguest2 1000002 1GB no\r\nguest3 1000003 5GB yes\n"
        "guest4 1000004 1GB no\r\n";
    ASSERT_TRUE(records::is_plain(clean));
    for (std::size_t i = 0; i < clean.size(); ++i) {
        for (const char c : {'\t', '\r', '\n', ' ', '\v', 'x'}) {
            std::string changed = clean;
            changed[i] = c;
            EXPECT_EQ(records::is_plain(changed), plain_by_lines(changed))
                << testing::PrintToString(changed);
        }
    }
}

// How a scan took a chunk: each line with what the scan made of it, in
// order. A usual record line is told as "name room wifi|rest|line end", a
// usual word line as "word||line end", other lines as they stand.
struct taken_line {
    std::string line;
    bool usual = false;
    std::string parts;
    bool operator==(const taken_line&) const = default;
};

std::vector<taken_line> take(records::line_kind kind, std::string_view chunk,
                             records::vectors level) {
    std::vector<taken_line> out;
    records::for_each_line(
        kind, chunk,
        [&](const char* first, records::line_shape shape) {
            const std::string line(first, shape.size);
            const std::size_t words = kind == records::line_kind::record ? shape.words : shape.text;
            out.push_back({line, true,
                           line.substr(0, words) + "|" + line.substr(words, shape.text - words) +
                               "|" + line.substr(shape.text)});
        },
        [&](std::string_view line) {
            out.push_back({std::string(line), false, ""});
        },
        level);
    return out;
}

// What a usual line must be, by the line-by-line rules: a record line is
// usual when display_read finds its first three words joined by single
// blanks as they stand, a word line when its only word is all of it before
// the line end. Nothing when the rules leave the line to the other path.
std::optional<std::string> usual_parts(records::line_kind kind, std::string_view line) {
    if (kind == records::line_kind::word) {
        const std::string_view word = records::first_word(line);
        if (word.empty() || word.data() != line.data() ||
            word.size() + files::line_end_size(line) != line.size()) {
            return std::nullopt;
        }
        return std::string(word) + "||" + std::string(line.substr(word.size()));
    }
    const std::optional<records::record_view> r = records::display_read(line);
    if (!r) {
        return std::nullopt;
    }
    const std::string words =
        std::string(r->name) + " " + std::string(r->room) + " " + std::string(r->wifi);
    if (r->name.empty() || r->room.empty() || r->wifi.empty() || !line.starts_with(words)) {
        return std::nullopt;
    }
    const std::string_view rest = r->rest.substr(0, r->rest.size() - r->line_end);
    return words + "|" + std::string(rest) + "|" + std::string(r->rest.substr(rest.size()));
}

// Why a line the scan took as usual is wrong to take so, if it is.
std::optional<std::string> wrongly_usual(records::line_kind kind, const taken_line& taken) {
    const std::string_view line = taken.line;
    const std::string_view text = line.substr(0, line.size() - files::line_end_size(line));
    if (text.size() >= records::line_span) {
        return "longer than the span";
    }
    // A usual line holds no control byte, nor a tab, vertical tab or form
    // feed.
    for (const char c : text) {
        if ((c >= 0 && c < 0x20) || c == 0x7F) {
            return "holds a control byte";
        }
    }
    if (taken.parts != usual_parts(kind, line).value_or("(not usual)")) {
        return "split as " + taken.parts;
    }
    return std::nullopt;
}

// Checks a scan of `chunk` at every level: the lines come in order, each
// whole, and each usual line is what the rules make of it. Returns how
// many lines the widest level took as usual.
std::size_t check_scan(records::line_kind kind, const std::string& chunk) {
    std::vector<std::string> lines;
    files::for_each_line(chunk, [&](std::string_view line) { lines.emplace_back(line); });
    std::size_t usual = 0;
    for (const records::vectors level : machine_levels()) {
        const std::vector<taken_line> taken = take(kind, chunk, level);
        usual = 0;
        for (std::size_t i = 0; i < std::max(taken.size(), lines.size()); ++i) {
            if (i >= taken.size() || i >= lines.size() || taken[i].line != lines[i]) {
                ADD_FAILURE() << level_name(level) << ": line " << i << " is not taken whole";
                return 0;
            }
            if (!taken[i].usual) {
                continue;
            }
            ++usual;
            if (const std::optional<std::string> why = wrongly_usual(kind, taken[i])) {
                ADD_FAILURE() << level_name(level) << ": " << testing::PrintToString(lines[i])
                              << " taken as usual, but it " << *why;
                return 0;
            }
        }
    }
    return usual;
}

TEST(for_each_line, takes_every_kind_of_line_as_the_line_rules_do) {
    const std::vector<std::string> lines = {
        "alice 101 1GB yes\n",
        "  alice\t101   1GB  yes please\n",
        "alice\t101\t1GB\tyes\n",
        "alice 101 1GB\tyes\n",
        "alice 101 1GB yes\tplease\r\n",
        "alice 101 1GB yes\vplease\n",
        "alice  101 1GB yes\n",
        "alice 101  1GB yes\n",
        "alice 101 1GB  yes\n",
        "alice 101 1GB\n",
        "alice 101\n",
        "alice\n",
        "alice 101 \n",
        "alice 101 1GB yes\r\n",
        "alice 101 1GB yes\r",
        "alice 101\r",
        "alice\r\n",
        "alice 101 1GB\r",
        "\r",
        "\r\n",
        " \t \r",
        "\n",
        " \t \n",
        "a b c d\n",
        "al\x1b[2J 101 1GB yes\n",
        "alice 101 1GB y\x7f\n",
        std::string("alice 101 1GB \0\n", 16),
        "a-name-of-nineteen1 room-of-nineteen-1 wifi-of-nineteen-1 breakfast-nineteen\n",
        "alice 101 1GB " + std::string(40, 'y') + "\n",
        "alice 101 1GB " + std::string(16, 'y') + "\n",
        "alice 101 1GB " + std::string(17, 'y') + "\n",
        std::string(31, 'n') + " 1 2 3\n",
        "abcdefghijklmnopqrstuvwxyz 1 5GB\n",
        "2000001\n",
        "2000001 \n",
        " 2000001\n",
        std::string(31, '9') + "\n",
        std::string(32, '9') + "\n",
    };
    // Every line after every other, at offsets from the start on both sides
    // of the blocks the scans look at, and so at many distances from the
    // chunk's end; with and without a final line lacking its line break.
    for (const records::line_kind kind : {records::line_kind::record, records::line_kind::word}) {
        std::size_t usual = 0;
        for (const std::size_t pad : {0, 1, 2, 15, 16, 17, 30, 31, 32, 33}) {
            std::string chunk = std::string(pad, 'p') + " q r s\n";
            for (const std::string& a : lines) {
                for (const std::string& b : lines) {
                    chunk += a;
                    chunk += b;
                }
            }
            usual += check_scan(kind, chunk);
            for (const char* tail :
                 {"carol 7 1GB no", "carol", "carol 7", "  ", "carol 7 1GB no\r"}) {
                if (pad < 2) {
                    check_scan(kind, chunk + tail);
                }
            }
            ASSERT_FALSE(HasFailure()) << "pad " << pad;
        }
        EXPECT_GT(usual, 0U);
    }
    EXPECT_EQ(check_scan(records::line_kind::record, ""), 0U);
}

// A random file of record-like lines: words of a few letters or long ones,
// any run of separators, any line end, now and then a control byte.
std::string random_lines(std::mt19937& random, std::size_t lines) {
    const std::vector<std::string> words = {
        "a",      "bob", "1GB", "yes", "guest1234567", "2000001", std::string(29, 'w'),
        "x\x1by", "\x7f"};
    const std::vector<std::string> separators = {" ", " ", " ", " ", "  ", "\t", " \t", "\v", "\f"};
    const std::vector<std::string> line_ends = {"\n", "\n", "\n", "\r\n", "\r"};
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        if (random() % 8 == 0) {
            text += separators[random() % separators.size()];
        }
        const std::size_t n = random() % 6;
        for (std::size_t w = 0; w < n; ++w) {
            if (w != 0) {
                text += separators[random() % (random() % 2 == 0 ? 3 : separators.size())];
            }
            text += words[random() % words.size()];
        }
        if (random() % 8 == 0) {
            text += separators[random() % separators.size()];
        }
        text += line_ends[random() % line_ends.size()];
    }
    return text;
}

TEST(for_each_line, takes_random_files_as_the_line_rules_do) {
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        std::string chunk = random_lines(random, random() % 60);
        if (round % 3 == 0) {
            chunk += "carol 7";  // a final line without its line end
        }
        for (const records::line_kind kind :
             {records::line_kind::record, records::line_kind::word}) {
            check_scan(kind, chunk);
        }
        ASSERT_FALSE(HasFailure()) << testing::PrintToString(chunk);
    }
}

// A free-room file: `lines` lines, most of them a short room number, and
// now and then a line that is not usual or that ends otherwise, so that
// the runs of rooms begin and end at every offset of the blocks the scans
// look at.
std::string free_room_lines(std::mt19937& random, std::size_t lines) {
    static const std::vector<std::string> breaks = {"\n",
                                                    "  \n",
                                                    "20 01\n",
                                                    "2001 \n",
                                                    "\t2001\n",
                                                    "2001\r\n",
                                                    "2001\r",
                                                    "\r\n",
                                                    "\r",
                                                    "20\x1b"
                                                    "1\n",
                                                    "200\x7f\n",
                                                    "\xc3\xa9t\xc3\xa9\n",
                                                    std::string(30, '9') + "\n",
                                                    std::string(31, '9') + "\n",
                                                    std::string(32, '9') + "\n",
                                                    std::string(33, '9') + "\n",
                                                    std::string("20\0"
                                                                "1\n",
                                                                5)};
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        if (random() % 40 == 0) {
            text += breaks[random() % breaks.size()];
        } else {
            text += std::string(1 + random() % 9, static_cast<char>('0' + random() % 10)) + "\n";
        }
    }
    return text;
}

TEST(for_each_line, takes_runs_of_word_lines_as_the_line_rules_do) {
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        std::string chunk = free_room_lines(random, random() % 400);
        if (round % 4 == 0) {
            chunk += "2999";  // a final line without its line end
        }
        check_scan(records::line_kind::word, chunk);
        ASSERT_FALSE(HasFailure()) << testing::PrintToString(chunk);
    }
}

// The one-word rule line by line: the longest start of whole lines that
// each hold bytes above the blank other than DEL, at least one, and end in
// '\n'.
std::size_t one_word_lines_by_lines(std::string_view text) {
    std::size_t run = 0;
    while (true) {
        const std::size_t end = text.find('\n', run);
        if (end == std::string_view::npos || end == run) {
            return run;
        }
        for (std::size_t i = run; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c <= ' ' || c == 0x7f) {
                return run;
            }
        }
        run = end + 1;
    }
}

TEST(one_word_lines, ends_where_the_line_rule_ends_the_run) {
    std::string rooms;
    for (int i = 0; i < 20; ++i) {
        rooms += std::to_string(2000000 + i) + "\n";
    }
    std::mt19937 random(31);
    for (const records::vectors level : machine_levels()) {
        SCOPED_TRACE(level_name(level));
        // Every byte at every place of a run of rooms, in the blocks of
        // the scan, across their ends and in the tail after them.
        for (int b = 0; b < 256; ++b) {
            for (std::size_t at = 0; at < rooms.size(); ++at) {
                std::string text = rooms;
                text[at] = static_cast<char>(b);
                ASSERT_EQ(records::one_word_lines(text, level), one_word_lines_by_lines(text))
                    << "byte " << b << " at " << at;
            }
        }
        for (int round = 0; round < 300; ++round) {
            const std::string text = free_room_lines(random, random() % 200);
            ASSERT_EQ(records::one_word_lines(text, level), one_word_lines_by_lines(text))
                << testing::PrintToString(text);
        }
        EXPECT_EQ(records::one_word_lines("", level), 0U);
        EXPECT_EQ(records::one_word_lines("2001", level), 0U);
        EXPECT_EQ(records::one_word_lines(rooms + "2001", level), rooms.size());
    }
}

TEST(copy_spacing_line_ends, copies_as_far_as_the_room_holds_and_no_further) {
    std::mt19937 random(37);
    for (int round = 0; round < 400; ++round) {
        std::string text(random() % 100, ' ');
        for (char& c : text) {
            c = random() % 3 == 0 ? '\n' : static_cast<char>(random() % 256);
        }
        std::string spaced;
        for (const char c : text) {
            spaced += c == '\n' ? std::string(" \n") : std::string(1, c);
        }
        const std::size_t room = random() % (spaced.size() + 40);
        // The copy a byte at a time that stops at the first byte with no
        // room left for it.
        std::size_t read = 0;
        std::size_t written = 0;
        for (; read < text.size(); ++read) {
            const std::size_t size = text[read] == '\n' ? 2 : 1;
            if (written + size > room) {
                break;
            }
            written += size;
        }
        for (const records::vectors level : machine_levels()) {
            constexpr char guard = '#';
            std::vector<char> out(room + 32, guard);
            const records::spaced_copy copied =
                records::copy_spacing_line_ends(text, std::span<char>(out.data(), room), level);
            ASSERT_EQ(copied.read, read) << level_name(level) << " " << round;
            ASSERT_EQ(copied.written, written) << level_name(level) << " " << round;
            EXPECT_EQ(std::string(out.data(), written), spaced.substr(0, written))
                << level_name(level) << " " << round;
            EXPECT_EQ(std::string(out.data() + room, 32), std::string(32, guard))
                << level_name(level) << ": written past the room";
        }
    }
}

// Where two long texts first differ, for a short failure message.
std::string first_difference(const std::string& have, const std::string& want) {
    const auto at = static_cast<std::size_t>(
        std::mismatch(have.begin(), have.end(), want.begin(), want.end()).first - have.begin());
    return "sizes " + std::to_string(have.size()) + " and " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(at) + ": \"" + have.substr(at, 40) +
           "\" against \"" + want.substr(at, 40) + "\"";
}

// What fn() writes on standard output.
std::string stdout_of(const std::function<void()>& fn) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    std::FILE* capture = std::tmpfile();
    ::dup2(::fileno(capture), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string text;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
        text += static_cast<char>(c);
    }
    std::fclose(capture);
    return text;
}

// What the register listing must print, by the line-by-line rule: each
// record as display_read splits it, with each line end shown as "\n", and
// control bytes in caret notation.
std::string listing_by_lines(const std::string& content) {
    std::string want;
    files::for_each_line(content, [&](std::string_view line) {
        if (const std::optional<records::record_view> r = records::display_read(line)) {
            want.append(r->name).append(" ").append(r->room).append(" ").append(r->wifi);
            std::string rest(r->rest.substr(0, r->rest.size() - r->line_end));
            if (r->line_end != 0) {
                rest += '\n';
            }
            want.append(" ").append(rest).append(" \n");
        }
    });
    return console::shown(want);
}

// What the free-room listing must print: each word of the file on a line
// of its own, followed by a blank, with control bytes in caret notation.
std::string rooms_by_words(std::string_view content) {
    std::string want = "Available rooms are:\n";
    for (std::string_view word = records::first_word(content); !word.empty();
         word = records::first_word(content)) {
        want.append(word).append(" \n");
        content.remove_prefix(static_cast<std::size_t>(word.data() + word.size() - content.data()));
    }
    return console::shown(want);
}

// Files for the listings: a register of the usual lines with every other
// kind of line among them, random files, and lines longer than the read
// buffer; some without a final line end.
std::vector<std::string> listing_files() {
    std::string usual;
    for (int i = 0; i < 20000; ++i) {
        usual += "guest" + std::to_string(i) + " " + std::to_string(i) + " 5GB no\n";
        if (i % 1000 == 0) {
            usual +=
                "bob\t102   5GB no\n   \n  carol 103 5GB   yes and more\nal 1  1GB yes\n"
                "al 1 1GB  yes\nal  1 1GB yes\ndave 104\n"
                "a-name-of-nineteen1 room-of-nineteen-1 wifi-of-nineteen-1 yes\n"
                "al 1 1GB a-breakfast-word-longer-than-the-thirty-two-bytes\n"
                "cr 1 1GB yes\rcrlf 2 5GB no\r\nshort\r\nx 3 1GB\r2000001\n\x1b[2J 1 2 3\n";
        }
    }
    std::vector<std::string> files = {usual + "erin 105 1GB"};
    std::mt19937 random(5);
    for (int i = 0; i < 4; ++i) {
        files.push_back(random_lines(random, 30000) + (i % 2 == 0 ? "" : "carol 7"));
    }
    const std::string huge = "zed 9 1GB " + std::string(300 * 1024, 'z');
    files.push_back(usual + huge + "\n" + usual);
    files.push_back(usual + huge);
    files.push_back(std::string(200 * 1024, 'r') + "\r\n" + usual);
    return files;
}

TEST(view_guests, prints_every_line_as_display_read_splits_it_with_each_line_end_as_lf) {
    for (const std::string& content : listing_files()) {
        const std::string want = listing_by_lines(content);
        scratch_folder folder;
        write_file("hotelnew.txt", content);
        const std::string have = stdout_of(admin::view_guests);
        ASSERT_TRUE(have == want) << first_difference(have, want);
    }
}

TEST(view_rooms, prints_every_word_of_the_file_on_a_line_of_its_own) {
    std::string rooms;
    for (int i = 0; i < 50000; ++i) {
        rooms += std::to_string(2000000 + i) + (i % 997 == 0 ? " \t2\r\n\n" : "\n");
    }
    std::vector<std::string> contents = listing_files();
    contents.push_back(rooms);
    contents.push_back(rooms + "2999999");
    std::mt19937 random(41);
    for (int i = 0; i < 60; ++i) {
        contents.push_back(free_room_lines(random, random() % 300));
    }
    contents.push_back(free_room_lines(random, 200000));
    for (const std::string& content : contents) {
        const std::string want = rooms_by_words(content);
        scratch_folder folder;
        write_file("rooms.txt", content);
        const std::string have = stdout_of(user::view_rooms);
        ASSERT_TRUE(have == want) << first_difference(have, want);
    }
}

// What a filtered rewrite must leave, by the line-by-line rule.
std::string rewritten_by_lines(std::string_view content, std::string_view name,
                               std::vector<std::string>& rooms) {
    std::string out;
    files::for_each_line(content, [&](std::string_view line) {
        if (records::first_word(line) != name) {
            records::append_rewritten(line, out);
            return;
        }
        const std::string room(records::display_read(line)->room);
        if (!room.empty() && std::find(rooms.begin(), rooms.end(), room) == rooms.end()) {
            rooms.push_back(room);
        }
    });
    return out;
}

// `text` with every '\n' made into `line_end`.
std::string with_line_end(std::string_view text, std::string_view line_end) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += line_end;
        } else {
            out += c;
        }
    }
    return out;
}

std::string crlf(std::string_view text) {
    return with_line_end(text, "\r\n");
}

std::string cr_only(std::string_view text) {
    return with_line_end(text, "\r");
}

TEST(drop_records, plain_and_other_files_come_out_as_the_line_rule_says) {
    // Long enough for many chunks, so that chunk ends fall between and
    // inside records of the name.
    std::string plain;
    for (int i = 0; i < 30000; ++i) {
        plain += "guest" + std::to_string(i) + " " + std::to_string(1000 + i) + " 1GB yes\n";
        if (i % 997 == 0) {
            plain += "alice " + std::to_string(i) + " 5GB no\n";  // to be dropped
            plain += "xalice 1 1GB no\nalice2 2 1GB no\nbob alice 1GB no\n\n";
        }
    }
    const std::vector<std::string> contents = {
        plain,
        plain + "alice",
        plain + "alice 77 1GB yes",
        "alice 1 1GB yes\n" + plain,
        // Not plain: these lines are rewritten with single spaces.
        plain + "carol   9\t1GB yes\n alice 8 1GB no\nalice\t10 5GB no\r\n",
        // Plain with CRLF line ends, and lines that end in lone CRs.
        crlf(plain),
        crlf(plain) + "alice 5 1GB no\r\nalice\r\n",
        cr_only(plain),
        "bob 102 1GB no\ralice 101 1GB no\rcarol 103 1GB no\r",
        "alice\n",
        "",
    };
    for (const std::string& content : contents) {
        scratch_folder folder;
        write_file("bookings.txt", content);
        std::vector<std::string> want_rooms;
        const std::string want = rewritten_by_lines(content, "alice", want_rooms);

        records::drop_records drop("bookings.txt", "tmp1.txt");
        ASSERT_TRUE(drop.file_opened());
        EXPECT_EQ(drop.copy("alice").rooms, want_rooms);
        ASSERT_FALSE(drop.replace());
        const std::string have = read_file("bookings.txt");
        EXPECT_TRUE(have == want) << first_difference(have, want);
    }
}

}  // namespace
