#include "core/StoreError.hpp"
#include "tests/core/SyncFixture.hpp"

#include <cstring>
#include <sys/mount.h>

namespace mirl::testing {
namespace {

// The sync folder on a real, small file system of its own (a 256 KiB tmpfs), as a full USB stick
// or a drive that is unplugged. Mounting needs root, as in CI; elsewhere the tests say so and skip.
class SmallDisk : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); run as root to test";
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
    bool mounted = false;
};

TEST_F(SmallDisk, AFullDiskIsReportedAndLosesNothing) {
    DraftStore s = store({note(idA, "Alpha\nfirst")});
    ASSERT_TRUE(s.sync());
    write(folder / "filler", std::string(200 * 1024, 'x'));
    s.update(idA, "Alpha\n" + std::string(100 * 1024, 'y'), 1, std::nullopt);
    EXPECT_EQ(errorOf([&] { s.sync(); }), std::errc::no_space_on_device);
    try {
        s.sync();
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("Alpha_20250301.txt"), std::string::npos)
            << "the notice names the file that could not be written: " << error.what();
    }
    EXPECT_EQ(read(folder / "Alpha_20250301.txt"), "Alpha\nfirst") << "the old file stays whole";
    EXPECT_EQ(readLibrary(*posixFileSystem(), root / "library.json").notes[0].text.size(), 6u + 100 * 1024)
        << "the recovery file and its journal, elsewhere, have the text";
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".txt.zenmirl-"), std::string::npos)
            << "no temporary left";
    fs::remove(folder / "filler");
    EXPECT_TRUE(s.sync());
    EXPECT_EQ(read(folder / "Alpha_20250301.txt").size(), 6u + 100 * 1024);
}

// The drive goes, leaving its bare mount point, and comes back with what it held.
TEST_F(SmallDisk, ADriveUnpluggedAndBackIsNoMassDeletion) {
    DraftStore s = store({note(idA, "Alpha"), note(idB, "Beta")});
    ASSERT_TRUE(s.sync());
    fs::create_directories(root / "Saved");
    for (const auto& entry : fs::directory_iterator(folder))
        fs::copy(entry.path(), root / "Saved" / entry.path().filename());
    ASSERT_EQ(::umount2(folder.c_str(), 0), 0);
    mounted = false;
    s.update(idC, "Typed\nwhile away", 1, std::nullopt);
    const SyncResult away = s.sync();
    EXPECT_TRUE(away.folderUnavailable);
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing written into the bare mount point";
    for (const DraftNote& n : s.library().notes)
        EXPECT_TRUE(n.isVisible()) << n.id;

    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k"), 0);
    mounted = true;
    for (const auto& entry : fs::directory_iterator(root / "Saved"))
        fs::copy(entry.path(), folder / entry.path().filename());
    const SyncResult back = s.sync();
    EXPECT_FALSE(back.folderUnavailable);
    EXPECT_EQ(read(folder / "Typed_20250301.txt"), "Typed\nwhile away");
    for (const DraftNote& n : s.library().notes)
        EXPECT_TRUE(n.isVisible()) << n.id;
}

} // namespace
} // namespace mirl::testing
