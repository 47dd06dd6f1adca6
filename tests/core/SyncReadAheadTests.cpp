#include "core/PosixFileSystem.hpp"
#include "core/SyncReadAhead.hpp"
#include "tests/core/FaultFileSystem.hpp"
#include "tests/support/Files.hpp"

#include <gtest/gtest.h>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;

// Files "0.txt" .. "N.txt" holding their numbers, "bad.txt" not UTF-8.
class SyncReadAhead : public ::testing::Test {
protected:
    std::vector<std::pair<std::size_t, std::string>> files(std::size_t count) {
        std::vector<std::pair<std::size_t, std::string>> order;
        for (std::size_t i = 0; i < count; ++i) {
            writeFile(folder / (std::to_string(i) + ".txt"), std::to_string(i));
            order.emplace_back(i, std::to_string(i) + ".txt");
        }
        return order;
    }

    TempFolder folder;
};

TEST_F(SyncReadAhead, EachFileIsHandedOverOnceWhereItsNoteAsksAndFailuresWaitForIt) {
    auto order = files(64);
    writeFile(folder / "5.txt", "\xff");
    auto posix = posixFileSystem();
    sync::ReadAhead ahead(folder.path(), *posix);
    ahead.start(64, order);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(ahead.helpers(), 0u);
    }
    // Taken out of order, as a note whose file was not read ahead may come between.
    for (std::size_t i : {3, 1, 0, 2}) {
        EXPECT_EQ(ahead.take(i, std::to_string(i) + ".txt"), std::to_string(i));
    }
    EXPECT_EQ(ahead.take(3, "3.txt"), std::nullopt) << "taken once";
    EXPECT_EQ(ahead.take(4, "other.txt"), std::nullopt) << "another file than the one read ahead";
    try {
        ahead.take(5, "5.txt");
        ADD_FAILURE() << "the read's failure is the note's";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
    }
    EXPECT_EQ(ahead.take(63, "63.txt"), "63");
    // A pass that ends early stops the helpers with files still untaken.
    ahead.stop();
    EXPECT_EQ(ahead.helpers(), 0u);
    EXPECT_EQ(ahead.take(10, "10.txt"), std::nullopt);
}

TEST_F(SyncReadAhead, NothingIsReadAheadForAFewFilesOrWhereTheFileSystemCountsItsSteps) {
    auto posix = posixFileSystem();
    sync::ReadAhead few(folder.path(), *posix);
    few.start(8, files(8));
    EXPECT_EQ(few.helpers(), 0u);
    EXPECT_EQ(few.take(0, "0.txt"), std::nullopt);

    FaultFileSystem counted;
    sync::ReadAhead none(folder.path(), counted);
    EXPECT_FALSE(none.possible());
    none.start(64, files(64));
    EXPECT_EQ(none.helpers(), 0u);
    EXPECT_EQ(counted.count(FaultFileSystem::Step::readFile), 0u);
}

} // namespace
} // namespace mirl::testing
