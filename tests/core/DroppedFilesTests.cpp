#include "core/DroppedFiles.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirl {
namespace {

TEST(DroppedFiles, PlainTextFilesAreNotesAndWhatEnginesAndEditorsKeepBesideThemIsNot) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Shopping.txt", true},
        {"购物清单.txt", true},
        {"Plan_2025.txt", true},
        {"Plan_20250301.txt", false},
        {"Plan_20250301_2.txt", false},
        {"_20250301.txt", false},
        {"Plan_20250301_x.txt", true},
        {"A note (draft).txt", true},
        {"Plan_20250301 (合并前).txt", true},
        {"notes.TXT", false},
        {"notes.md", false},
        {".txt", false},
        {".hidden.txt", false},
        {".zenmirl-index.json", false},
        {"Plan.sync-conflict-20250301-120000-ABCDE27.txt", false},
        {"Plan (conflicted copy 2025-03-01 120000).txt", false},
        {"Plan (Bob's conflicted copy 2025-03-01).txt", false},
        {"Plan_conflict-20250301-120000.txt", false},
        {".syncthing.Plan.txt.tmp", false},
        {"~syncthing~Plan.txt.tmp", false},
        {"~$Plan.txt", false},
        {"~Plan.txt", false},
        {".#Plan.txt", false},
        {"#Plan.txt#", false},
        {".Plan.txt.swp", false},
        {"Plan.txt.swp", false},
        {"Plan.txt~", false},
        {"Plan.txt.bak", false},
        {".~lock.Plan.txt#", false},
        {".Plan.txt.icloud", false},
        {".Plan.txt.zenmirl-a1B2c3", false},
        {".goutputstream-ABC123", false},
        {"sub/Plan.txt", false},
    };
    for (const auto& [name, note] : cases) {
        EXPECT_EQ(takenInAsNote(name), note) << "[" << name << "]";
    }
}

} // namespace
} // namespace mirl
