/*
 * Checks how find_data_folder settles on one folder for the three data files by following links
 * found under their names in the working folder, and when it refuses. Each test lays out files and
 * links, makes the call, then inspects either the filled data_folder or the returned failure. The
 * fixture makes "desk" the working folder, so "../shared" reaches its neighbour. Expected absolute
 * paths come from fs::canonical, which resolves links in the path of the scratch folder as well.
 */
#include "records/folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Gives an empty text for success, so that comparing messages never reads a failure that is not
// there.
std::string said(const files::io_result& failure) {
    return failure ? failure->message() : "";
}

// The working folder "desk" beside the folder "shared".
class desk_folder : public ::testing::Test {
  protected:
    // Members are built before this body runs, so root_ already exists when the relative names are
    // used. The move into "desk" comes last because the two folders must lie side by side.
    desk_folder() {
        fs::create_directory("shared");
        fs::create_directory("desk");
        fs::current_path("desk");
    }

    // Takes the name first, the reverse of create_symlink. A relative target is resolved from the
    // folder that holds the link.
    static void link(const char* name, const std::string& target) {
        fs::create_symlink(target, name);
    }

    scratch_folder root_;
};

TEST_F(desk_folder, plain_files_live_in_the_working_folder) {
    write_file("rooms.txt", "101\n");
    records::data_folder where;
    ASSERT_FALSE(records::find_data_folder(where));
    // An empty folder stands for the working folder, so the names, and what beside returns, stay
    // bare and relative.
    EXPECT_EQ(where.folder, "");
    EXPECT_EQ(where.rooms, "rooms.txt");
    EXPECT_EQ(where.bookings, "bookings.txt");  // missing: created here
    EXPECT_EQ(where.guests, "hotelnew.txt");
    EXPECT_EQ(where.beside("hotel.lock"), "hotel.lock");
}

TEST_F(desk_folder, files_linked_into_another_folder_live_there) {
    for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
        write_file(std::string("../shared/") + name, "");
        link(name, std::string("../shared/") + name);
    }
    // Under another name, through a second link.
    fs::rename("../shared/hotelnew.txt", "../shared/register-2026.txt");
    // The chain is now desk/hotelnew.txt to shared/hotelnew.txt to shared/register-2026.txt. The
    // guests path must be the end of it, not the first stop.
    fs::create_symlink("register-2026.txt", "../shared/hotelnew.txt");

    records::data_folder where;
    ASSERT_FALSE(records::find_data_folder(where));
    const std::string shared = fs::canonical("../shared").string() + "/";
    EXPECT_EQ(where.folder, shared);
    EXPECT_EQ(where.rooms, shared + "rooms.txt");
    EXPECT_EQ(where.guests, shared + "register-2026.txt");
    EXPECT_EQ(where.beside("hotel.journal"), shared + "hotel.journal");
}

TEST_F(desk_folder, a_link_within_the_working_folder_keeps_the_folder) {
    write_file("rooms-2026.txt", "101\n");
    link("rooms.txt", "rooms-2026.txt");
    records::data_folder where;
    ASSERT_FALSE(records::find_data_folder(where));
    // The link leads back into the working folder, so folder stays empty although rooms becomes
    // the full path of the target.
    EXPECT_EQ(where.folder, "");
    EXPECT_EQ(where.rooms, fs::canonical("rooms-2026.txt").string());
}

TEST_F(desk_folder, a_link_that_points_nowhere_is_named_with_its_target) {
    // A plain absent file is accepted, but a link whose target is absent is a failure. The message
    // quotes the target as stored in the link, not as a resolved path.
    link("bookings.txt", "../shared/bookings.txt");
    records::data_folder where;
    const files::io_result failed = records::find_data_folder(where);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, files::io_step::follow);
    EXPECT_EQ(said(failed),
              "cannot follow the link bookings.txt to ../shared/bookings.txt: No such file or "
              "directory");
}

TEST_F(desk_folder, files_in_different_folders_are_refused) {
    write_file("../shared/rooms.txt", "101\n");
    link("rooms.txt", "../shared/rooms.txt");
    // Only rooms.txt leads elsewhere. bookings.txt does not exist at all, yet it still counts as
    // living in the working folder and is listed there in the message.
    write_file("hotelnew.txt", "");
    records::data_folder where;
    const std::string shared = fs::canonical("../shared").string() + "/";
    const std::string here = fs::canonical(".").string() + "/";
    const files::io_result failed = records::find_data_folder(where);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, files::io_kind::scattered);
    EXPECT_EQ(said(failed), "the data files are in different folders: rooms.txt in " + shared +
                                ", bookings.txt in " + here + ", hotelnew.txt in " + here +
                                "; nothing is written until they are in one");
}

TEST_F(desk_folder, a_link_to_a_folder_is_named_as_such) {
    std::filesystem::create_directories("../shared/bookings");
    // This link can be followed, so it is no broken link; it is refused for what it leads to,
    // under a kind of its own.
    link("bookings.txt", "../shared/bookings");
    records::data_folder where;
    const files::io_result failed = records::find_data_folder(where);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, files::io_kind::folder_link);
    EXPECT_EQ(said(failed),
              "bookings.txt is a link to the folder ../shared/bookings, not to a file; nothing is "
              "written until it leads to a file");
}

}  // namespace
