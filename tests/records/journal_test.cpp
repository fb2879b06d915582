/*
 * Turns check-in and checkout intents into journal text with journal_text, reads the text back
 * with parse_journal, and checks which state comes out: whole, torn or garbage. The shared list of
 * operations feeds the round trips, where same() compares the intent read with the one written,
 * and the cuts at different bytes. A text that stops early has to be torn, while one that
 * contradicts the format has to be garbage and carry a problem text. The garbage examples are
 * written out by hand with their byte counts.
 */
#include "records/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using records::journal_entry;

// The order matters: tests pick entries by index, 0 for the exact journal text and 0, 2, 3 and 4
// for the descriptions. Together they cover lengths of 0, one-letter fields, and checkouts of two
// rooms, one room and none.
const std::vector<records::intent> operations = {
    records::check_in_intent{"Maria 203 1GB yes", 1234},
    records::check_in_intent{"M 0 x y", 0},
    records::checkout_intent{"Alice", 567, {"201", "203"}},
    records::checkout_intent{"Bob", 0, {"202"}},
    records::checkout_intent{"Nobody", 42, {}},
};

// Intents of different kinds are unequal, because get_if on b then gives null. Rooms must also
// match in their order.
bool same(const records::intent& a, const records::intent& b) {
    if (const auto* in = std::get_if<records::check_in_intent>(&a)) {
        const auto* other = std::get_if<records::check_in_intent>(&b);
        return other != nullptr && in->record == other->record &&
               in->register_length == other->register_length;
    }
    const auto& out = std::get<records::checkout_intent>(a);
    const auto* other = std::get_if<records::checkout_intent>(&b);
    return other != nullptr && out.guest == other->guest &&
           out.rooms_length == other->rooms_length && out.rooms == other->rooms;
}

TEST(journal, reads_back_what_it_wrote) {
    for (const records::intent& what : operations) {
        const std::string text = records::journal_text(what);
        const journal_entry entry = records::parse_journal(text);
        ASSERT_EQ(entry.found, journal_entry::state::whole) << text << entry.problem;
        EXPECT_TRUE(same(*entry.what, what)) << text;
    }
    // The end line counts the bytes before it, line ends included: 14 + 9 + 21 + 25 = 69.
    EXPECT_EQ(records::journal_text(operations[0]),
              "hotel journal\ncheck-in\nregister-length 1234\nrecord Maria 203 1GB yes\nend 69\n");
}

TEST(journal, reads_the_same_with_the_line_ends_an_editor_saves) {
    for (const records::intent& what : operations) {
        const std::string text = records::journal_text(what);
        for (const std::string line_end : {"\r\n", "\r"}) {
            std::string saved;
            for (const char c : text) {
                // The end line keeps its number although the text may grow: with "\r\n" the first
                // operation has 73 bytes before its end line, which still says 69. The reader
                // therefore has to count a line end as one byte in either form.
                saved += c == '\n' ? line_end : std::string(1, c);
            }
            const journal_entry entry = records::parse_journal(saved);
            ASSERT_EQ(entry.found, journal_entry::state::whole) << saved << entry.problem;
            EXPECT_TRUE(same(*entry.what, what)) << saved;
            EXPECT_EQ(records::parse_journal(saved.substr(0, saved.size() / 2)).found,
                      journal_entry::state::torn)
                << saved;
        }
    }
}

TEST(journal, every_start_of_a_record_is_torn_never_garbage_nor_whole) {
    for (const records::intent& what : operations) {
        const std::string text = records::journal_text(what);
        // The loop runs from the empty text to the one that lacks just its final line end; even
        // that last one must be torn.
        for (std::size_t n = 0; n < text.size(); ++n) {
            const std::string start = text.substr(0, n);
            EXPECT_EQ(records::parse_journal(start).found, journal_entry::state::torn)
                << "\"" << start << "\"";
            // Where the size reached the disk before the data.
            const std::string zeros = start + std::string(text.size() - n, '\0');
            EXPECT_EQ(records::parse_journal(zeros).found, journal_entry::state::torn)
                << "\"" << start << "\" and NUL bytes";
        }
    }
}

TEST(journal, a_record_that_makes_no_sense_is_garbage_and_says_what_is_wrong) {
    struct example {
        std::string text;
        std::string problem;
    };
    // Apart from the second example, the end lines carry the right count, such as 14 + 9 + 19 + 15
    // = 57, so that the count is not what gets reported. Whoever changes a line here must change
    // its count too.
    const std::vector<example> examples = {
        {"rooms 101\n", "does not begin as a journal"},
        {"hotel journal\ncheck-in\nregister-length 12\nrecord A 1 B C\nend 5\n",
         "its end line counts 5 bytes, but 57 stand before it"},
        {"hotel journal\nbooking\nend 22\n", "line 2 is \"booking\" where \"check-in\""},
        {"hotel journal\ncheck-in\nregister-length -3\nrecord A 1 B C\nend 57\n",
         "line 3 is \"register-length -3\" where the register's length belongs"},
        {"hotel journal\ncheck-in\nregister-length 12\nrecord A 1 B\nend 55\n",
         "line 4 is \"record A 1 B\" where the record line belongs"},
        {"hotel journal\ncheck-in\nregister-length 12\nrecord A  1 B C\nend 58\n",
         "where the record line belongs"},
        {"hotel journal\ncheck-in\nregister-length 12\nend 42\n",
         "it ends where the record line belongs"},
        {"hotel journal\ncheck-in\nregister-length 12\nrecord A 1 B C\nroom 1\nend 64\n",
         "line 5 is \"room 1\" where the end line belongs"},
        {"hotel journal\ncheckout\nguest Al ice\nrooms-length 0\nend 51\n",
         "where the guest's name belongs"},
        {"hotel journal\ncheckout\nguest Alice\nrooms-length 0\nroom 1\nrom 2\nend 63\n",
         "line 6 is \"rom 2\" where a room belongs"},
        {"hotel journal\ncheckout\nguest Alice\nrooms-length 0\nend 50\nroom 1\n",
         "there is more after its end line"},
    };
    for (const example& e : examples) {
        const journal_entry entry = records::parse_journal(e.text);
        EXPECT_EQ(entry.found, journal_entry::state::garbage) << e.text;
        EXPECT_NE(entry.problem.find(e.problem), std::string::npos)
            << e.text << "\nsays: " << entry.problem;
    }
}

TEST(journal, describes_the_operation_for_the_desk) {
    EXPECT_EQ(records::describe(operations[0]), "the check-in of Maria (room 203)");
    EXPECT_EQ(records::describe(operations[2]), "the checkout of Alice (rooms 201 203)");
    EXPECT_EQ(records::describe(operations[3]), "the checkout of Bob (room 202)");
    EXPECT_EQ(records::describe(operations[4]), "the checkout of Nobody");
}

}  // namespace
