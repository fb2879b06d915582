// Reading a file in lanes: the lines the line reader gives, in the file's
// order, whatever the stretch, the number of lanes and the line ends; a
// line too long and a failed read end the stream where they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/error.h"
#include "files/faulty_system.h"
#include "files/lanes.h"
#include "files/open.h"
#include "files/readers.h"
#include "files/system.h"
#include "files/text.h"
#include "support/scratch_folder.h"

namespace {

// What a stream gave: its chunks in their order, and what ended it.
struct streamed {
    std::vector<std::string> chunks;
    files::io_result error;

    [[nodiscard]] std::string text() const {
        std::string all;
        for (const std::string& c : chunks) {
            all += c;
        }
        return all;
    }
};

streamed one_after_another(const char* name) {
    files::line_reader reader(name);
    streamed got;
    for (std::string_view c = reader.next_chunk(); !c.empty(); c = reader.next_chunk()) {
        got.chunks.emplace_back(c);
    }
    got.error = reader.error();
    return got;
}

// The work of every lane: it copies its chunk and adds the copy in the
// chunk's turn, now and then letting the other lanes go first, and for
// every other chunk leaving the copy to be added later, while the lane goes
// on (a lane has two slots for that).
struct gathering {
    streamed& got;
    std::uint32_t seed;
    std::vector<std::array<std::string, 2>> slots = std::vector<std::array<std::string, 2>>(8);

    files::lane_work work() {
        return [this](unsigned lane, std::string_view chunk, files::turn& order) {
            std::string& mine = slots.at(lane)[order.slot()];
            mine = chunk;
            const std::uint32_t pick = seed + lane + static_cast<std::uint32_t>(chunk.size());
            if (pick % 3 == 0) {
                std::this_thread::yield();
            }
            if (pick % 2 == 0) {
                order.write_later([this, &mine] { got.chunks.push_back(std::move(mine)); });
            } else if (order.wait()) {
                got.chunks.push_back(std::move(mine));
            }
        };
    }
};

// The file `name` from `from`, in lanes of `stretch` bytes.
streamed in_lanes(const char* name, unsigned lanes, std::size_t stretch, std::uint32_t seed = 0) {
    files::open_file file;
    streamed got;
    got.error = file.open(name, files::sys::open_mode::read, files::links::trusted);
    std::int64_t size = 0;
    EXPECT_EQ(files::sys::size(file.file(), size), 0);
    if (!got.error) {
        gathering lanes_work{got, seed};
        got.error = files::read_in_lanes(file.file(), file.path(), 0, size, lanes,
                                         lanes_work.work(), files::line_limit, stretch);
    }
    return got;
}

streamed in_lanes_of_a_reader(const char* name, unsigned lanes) {
    files::line_reader reader(name);
    streamed got;
    gathering lanes_work{got, 1};
    reader.read_in_lanes(lanes, lanes_work.work());
    got.error = reader.error();
    return got;
}

// Where the lines of `chunks` end, as offsets into their text.
std::vector<std::size_t> line_ends(const std::vector<std::string>& chunks) {
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    for (const std::string& c : chunks) {
        files::for_each_line(c, [&](std::string_view line) { ends.push_back(at += line.size()); });
    }
    return ends;
}

// Checks that `got` holds the lines of `want`, each whole in one chunk.
void expect_same_lines(const streamed& got, const streamed& want, const std::string& what) {
    const std::string have = got.text();
    const std::string wanted = want.text();
    ASSERT_TRUE(have == wanted)
        << what << ": " << have.size() << " bytes against " << wanted.size()
        << ", the first difference at byte "
        << std::mismatch(have.begin(), have.end(), wanted.begin(), wanted.end()).first -
               have.begin();
    const std::vector<std::size_t> ends = line_ends(want.chunks);
    std::size_t at = 0;
    for (const std::string& c : got.chunks) {
        at += c.size();
        EXPECT_TRUE(std::binary_search(ends.begin(), ends.end(), at))
            << what << ": a chunk ends inside a line, at byte " << at;
    }
    EXPECT_EQ(got.error.has_value(), want.error.has_value()) << what;
    if (got.error && want.error) {
        EXPECT_EQ(got.error->message(), want.error->message()) << what;
    }
}

// A file of record-like lines and the odd bytes between them: runs of
// blanks and tabs, control bytes, every line end, lines longer than a
// stretch, and as its end a line end, none, a lone '\r' or NUL bytes.
std::string random_file(std::mt19937& random, std::size_t lines) {
    const std::vector<std::string_view> pieces = {
        "guest7 1000007 1GB yes",  "carol", " ", "  ", "\t", "x", "\x1b[2J",
        std::string_view("\0", 1), "5GB",
    };
    const std::vector<std::string_view> ends = {"\n", "\r\n", "\r", "\r\r\n", "\n\r", "\n\n"};
    const std::vector<std::string_view> last = {"", "\n", "\r", std::string_view("\0\0\0", 3)};
    std::string text = "guest";  // a NUL in the first two bytes would make it UTF-16
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t words = random() % 8 == 0 ? 60 : random() % 6;
        for (std::size_t w = 0; w < words; ++w) {
            text += pieces[random() % pieces.size()];
        }
        text += ends[random() % ends.size()];
    }
    text += pieces[random() % pieces.size()];
    text += last[random() % last.size()];
    return text;
}

TEST(lanes, give_the_lines_of_the_line_reader_in_the_files_order) {
    scratch_folder folder;
    std::mt19937 random(20261224);
    for (int file = 0; file < 60; ++file) {
        write_file("f.txt", random_file(random, 1 + random() % 120));
        const streamed want = one_after_another("f.txt");
        for (const std::size_t stretch : {1, 2, 3, 7, 64, 4096}) {
            for (const unsigned lanes : {1U, 2U, 4U}) {
                expect_same_lines(in_lanes("f.txt", lanes, stretch, random()), want,
                                  "file " + std::to_string(file) + ", stretch " +
                                      std::to_string(stretch) + ", " + std::to_string(lanes) +
                                      " lanes");
            }
        }
    }
}

TEST(lanes, take_a_large_file_and_its_mark_as_the_line_reader_does) {
    scratch_folder folder;
    std::string text(files::utf8_mark);
    for (int i = 0; i < 120000; ++i) {
        text +=
            "guest" + std::to_string(i) + (i % 7 == 0 ? " 1000000  5GB\tno\r\n" : " 1 1GB yes\n");
    }
    text += std::string(200 * 1024, 'y') + "\rlast";
    write_file("big.txt", text);
    const streamed want = one_after_another("big.txt");
    ASSERT_GT(want.text().size(), 16 * files::lane_stretch);
    for (const unsigned lanes : {2U, 4U}) {
        expect_same_lines(in_lanes_of_a_reader("big.txt", lanes), want,
                          std::to_string(lanes) + " lanes");
    }

    write_file("utf16.txt", "\xFF\xFE" + text);
    const streamed refused = in_lanes_of_a_reader("utf16.txt", 4);
    EXPECT_TRUE(refused.chunks.empty());
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->refused, files::refusal::utf16);
}

// A line about as long as a reader takes, with each line end or none: the
// lanes refuse it where the line reader does, after the same lines.
TEST(lanes, end_at_a_line_too_long_where_the_line_reader_ends) {
    scratch_folder folder;
    const std::size_t limit = files::line_limit;
    int refusals = 0;
    for (const std::size_t length : {limit - 2, limit - 1, limit, limit + 1}) {
        for (const std::string_view end : {"\n", "\r", "\r\n", ""}) {
            std::string text;
            for (int i = 0; i < 3000; ++i) {
                text += "guest" + std::to_string(i) + " 1 1GB yes\n";
            }
            text += std::string(length, 'z');
            text += end;
            if (!end.empty()) {
                text += "after 2 5GB no\n";
            }
            write_file("long.txt", text);
            const streamed want = one_after_another("long.txt");
            refusals += want.error.has_value() ? 1 : 0;
            const std::string what = "a line of " + std::to_string(length) + " bytes and " +
                                     std::to_string(end.size()) + " of line end";
            expect_same_lines(in_lanes_of_a_reader("long.txt", 3), want, what);
        }
    }
    // Both ways of ending were met: some of these lines are taken, some refused.
    EXPECT_GT(refusals, 0);
    EXPECT_LT(refusals, 16);
}

TEST(lanes, end_at_a_failed_read_after_whole_lines_before_it) {
    scratch_folder folder;
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        text += "guest" + std::to_string(i) + " 1000001 1GB yes\n";
    }
    write_file("f.txt", text);
    faulty_system faults;
    faults.fail_reads_from(static_cast<std::int64_t>(text.size() / 2), EIO);
    const files::sys::system_scope scope(faults);
    const streamed got = in_lanes("f.txt", 4, 4096);

    const std::string before = got.text();
    EXPECT_LT(before.size(), text.size() / 2);
    EXPECT_GT(before.size(), text.size() / 4);
    EXPECT_EQ(text.substr(0, before.size()), before);
    EXPECT_EQ(before.back(), '\n');
    ASSERT_TRUE(got.error.has_value());
    EXPECT_EQ(got.error->step, files::io_step::read);
    EXPECT_EQ(got.error->code, EIO);
}

// A file that another program makes shorter or longer after its size was
// taken, as a program that writes it in place would: the lanes give what
// the line reader gives of the file as it stands, up to the size taken,
// and no byte that is not there.
TEST(lanes, read_a_file_that_changed_its_size_as_it_stands_within_the_size_taken) {
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        text += "guest" + std::to_string(i) + " 1000001 1GB yes\n";
    }
    const std::size_t line_end = text.find('\n', text.size() / 3) + 1;
    for (const std::size_t new_size :
         {text.size() / 2, line_end, line_end - 1, std::size_t{5 * 4096}, std::size_t{1},
          std::size_t{0}, text.size() + 1000}) {
        for (const unsigned lanes : {2U, 4U}) {
            scratch_folder folder;
            write_file("f.txt", text);
            write_file("want.txt", text.substr(0, std::min(new_size, text.size())));
            const streamed want = one_after_another("want.txt");

            files::open_file file;
            ASSERT_FALSE(file.open("f.txt", files::sys::open_mode::read, files::links::trusted));
            std::int64_t size = 0;
            ASSERT_EQ(files::sys::size(file.file(), size), 0);
            if (new_size > text.size()) {
                std::ofstream("f.txt", std::ios::binary | std::ios::app)
                    << std::string(new_size - text.size(), 'x') << "\n";
            } else {
                std::filesystem::resize_file("f.txt", new_size);
            }
            streamed got;
            gathering lanes_work{got, lanes};
            got.error = files::read_in_lanes(file.file(), file.path(), 0, size, lanes,
                                             lanes_work.work(), files::line_limit, 4096);
            expect_same_lines(
                got, want,
                "size " + std::to_string(new_size) + ", " + std::to_string(lanes) + " lanes");
        }
    }
}

}  // namespace
