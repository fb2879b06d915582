// The fast scans must give exactly what the plain line-by-line rules give:
// each is checked against those rules (or the standard library) on inputs
// that put keys and line ends on every side of the blocks they work in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "admin/admin.h"
#include "files/text.h"
#include "records/record.h"
#include "records/rewrite.h"
#include "records/scan.h"
#include "support/scratch_folder.h"

namespace {

TEST(find_key, agrees_with_string_find_wherever_the_key_stands) {
    const std::vector<std::string> keys = {"a",
                                           "ab",
                                           "aXa",
                                           "guest42",
                                           "0123456789abcdef",
                                           "0123456789abcdefg",
                                           std::string(40, 'k') + "z"};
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
                ASSERT_EQ(records::find_key(text, key, from),
                          std::string_view(text).find(key, from))
                    << "key " << key << " at " << at << " from " << from;
            }
        }
    }
    EXPECT_EQ(records::find_key("short", "longer key"), std::string_view::npos);
    EXPECT_EQ(records::find_key("", "a"), std::string_view::npos);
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

using fields = std::tuple<std::string, std::string, std::string, std::string, std::size_t>;

std::vector<fields> split_fast(std::string_view chunk) {
    std::vector<fields> out;
    records::for_each_record(chunk, [&](const records::record_view& r) {
        out.emplace_back(r.name, r.room, r.wifi, r.rest, r.line_end);
    });
    return out;
}

std::vector<fields> split_by_lines(std::string_view chunk) {
    std::vector<fields> out;
    files::for_each_line(chunk, [&](std::string_view line) {
        if (const std::optional<records::record_view> r = records::display_read(line)) {
            out.emplace_back(r->name, r->room, r->wifi, r->rest, r->line_end);
        }
    });
    return out;
}

TEST(for_each_record, splits_every_kind_of_line_as_display_read_does) {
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
        "a-name-of-nineteen1 room-of-nineteen-1 wifi-of-nineteen-1 breakfast-nineteen\n",
        "alice 101 1GB " + std::string(40, 'y') + "\n",
        std::string(31, 'n') + " 1 2 3\n",
        "abcdefghijklmnopqrstuvwxyz 1 5GB\n",
    };
    // Every line after every other, at every offset from the start, and so
    // at every distance from the chunk's end; with and without a final line
    // lacking its line break.
    for (std::size_t pad = 0; pad < 34; ++pad) {
        std::string chunk = std::string(pad, 'p') + " q r s\n";
        for (const std::string& a : lines) {
            for (const std::string& b : lines) {
                chunk += a;
                chunk += b;
            }
        }
        ASSERT_EQ(split_fast(chunk), split_by_lines(chunk)) << "pad " << pad;
        for (const char* tail : {"carol 7 1GB no", "carol", "carol 7", "  ", "carol 7 1GB no\r"}) {
            const std::string unfinished = chunk + tail;
            ASSERT_EQ(split_fast(unfinished), split_by_lines(unfinished)) << tail;
        }
    }
    EXPECT_TRUE(split_fast("").empty());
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

TEST(view_guests, prints_every_line_as_display_read_splits_it_with_each_line_end_as_lf) {
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        content += "guest" + std::to_string(i) + " " + std::to_string(i) + " 5GB no\n";
        if (i % 1000 == 0) {
            content +=
                "bob\t102   5GB no\n   \n  carol 103 5GB   yes and more\nal 1  1GB yes\n"
                "al 1 1GB  yes\nal  1 1GB yes\ndave 104\n"
                "a-name-of-nineteen1 room-of-nineteen-1 wifi-of-nineteen-1 yes\n"
                "al 1 1GB a-breakfast-word-longer-than-the-thirty-two-bytes\n"
                "cr 1 1GB yes\rcrlf 2 5GB no\r\nshort\r\nx 3 1GB\r";
        }
    }
    content += "erin 105 1GB";
    std::string want;
    files::for_each_line(content, [&](std::string_view line) {
        if (const std::optional<records::record_view> r = records::display_read(line)) {
            want.append(r->name).append(" ").append(r->room).append(" ").append(r->wifi);
            // Each line end shows as "\n".
            std::string rest(r->rest);
            if (rest.ends_with("\r\n")) {
                rest.erase(rest.size() - 2, 1);
            } else if (rest.ends_with('\r')) {
                rest.back() = '\n';
            }
            want.append(" ").append(rest).append(" \n");
        }
    });
    scratch_folder folder;
    write_file("hotelnew.txt", content);
    const std::string have = stdout_of(admin::view_guests);
    EXPECT_TRUE(have == want) << first_difference(have, want);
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
