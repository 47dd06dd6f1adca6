#include "core/DraftFileIndex.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "tests/support/Files.hpp"
#include "tests/tools/ToolProcess.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <thread>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;

// The prefix is 24 characters long and the number is padded to 12 digits, so 7 gives an id ending
// in 000000000007. The check after a kill cuts the id at 24 to get the number back.
std::string idOf(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "AAAAAAAA-0000-4000-8000-%012d", n);
    return id;
}

// The text goes into the JSON as it stands, so callers pass a newline as a backslash and an n. The
// line break at the end closes the request, which lets several be joined into one batch.
std::string update(int n, const std::string& text, int generation) {
    return R"({"op":"update","id":")" + idOf(n) + R"(","text":")" + text + R"(","generation":)" +
           std::to_string(generation) + "}\n";
}

// Temporaries a kill left: made old, so that the next run's clean-up must take them.
int ageTemporaries(const fs::path& folder) {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The whole name has to match: a leading dot, some name, ".zenmirl-" and exactly six
        // letters or digits. The iterator does not go into subfolders, which is why callers scan
        // the sync folder and its parent separately.
        static const std::regex temporary(R"(\..+\.zenmirl-[A-Za-z0-9]{6})");
        if (std::regex_match(entry.path().filename().string(), temporary)) {
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(10));
            ++found;
        }
    }
    return found;
}

// The tool killed with SIGKILL at random moments of updates and passes on a few hundred notes
// (ZENMIRL_CRASH_KILLS kills, 30 unless set): the recovery file with its journal holds the
// acknowledged state or one update more, and a fresh pass leaves folder, index and library
// agreeing, with no temporary, and the journal folded into the recovery file when it ends.
TEST(CrashLoop, KillsDuringUpdatesAndPassesLoseNothingAcknowledged) {
    const char* asked = std::getenv("ZENMIRL_CRASH_KILLS");
    const int kills = asked ? std::atoi(asked) : 30;
    constexpr int notes = 200;
    TempFolder temp;
    const fs::path sync = temp / "Sync";
    const std::vector<std::string> arguments = {"--recovery", (temp / "library.json").string(),
                                                "--folder",   sync.string(),
                                                "--trash",    (temp / "Trash").string()};
    std::map<int, std::string> expected;
    {
        ToolProcess tool(arguments);
        std::string batch = R"({"op":"load"})"
                            "\n";
        for (int n = 0; n < notes; ++n) {
            expected[n] = "Note " + std::to_string(n) + "\\nbody";
            batch += update(n, expected[n], 1);
        }
        tool.send(batch + R"({"op":"sync"})"
                          "\n");
        for (int i = 0; i < notes + 2; ++i)
            ASSERT_EQ(tool.next().value_or(nlohmann::json())["ok"], true);
    }
    std::mt19937 random(12345);
    int leftTemporaries = 0;
    for (int kill = 0; kill < kills; ++kill) {
        std::vector<std::pair<int, std::string>> sent;
        std::string batch;
        for (int i = 0; i < 40; ++i) {
            if (i % 10 == 5) {
                batch += R"({"op":"sync"})"
                         "\n";
                sent.emplace_back(-1, "");
                continue;
            }
            const int n = static_cast<int>(random() % notes);
            sent.emplace_back(n, "Note " + std::to_string(n) + "\\nkill " + std::to_string(kill) + "." +
                                     std::to_string(i));
            batch += update(n, sent.back().second, kill * 100 + i + 2);
        }
        {
            ToolProcess tool(arguments);
            ASSERT_EQ(tool.ask(R"({"op":"load"})")["ok"], true);
            tool.send(batch);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
            tool.kill();
            std::size_t answered = 0;
            while (answered < sent.size() && tool.next())
                ++answered;
            for (std::size_t i = 0; i < answered; ++i)
                if (sent[i].first >= 0)
                    expected[sent[i].first] = sent[i].second;
            const DraftLibrary stored = readLibrary(*posixFileSystem(), temp / "library.json");
            std::optional<std::pair<int, std::string>> inFlight;
            for (std::size_t i = answered; i < sent.size() && !inFlight; ++i)
                if (sent[i].first >= 0)
                    inFlight = sent[i];
            for (const DraftNote& note : stored.notes) {
                if (!note.id.starts_with("AAAAAAAA-"))
                    continue;
                const int n = std::atoi(note.id.substr(24).c_str());
                const std::string text = std::regex_replace(expected[n], std::regex("\\\\n"), "\n");
                if (note.text != text) {
                    ASSERT_TRUE(inFlight && inFlight->first == n) << "kill " << kill << ": " << note.id;
                    expected[n] = inFlight->second;
                }
            }
        }
        leftTemporaries += ageTemporaries(sync) + ageTemporaries(temp.path());
        ToolProcess fresh(arguments);
        ASSERT_EQ(fresh.ask(R"({"op":"load"})")["ok"], true);
        ASSERT_EQ(fresh.ask(R"({"op":"sync"})")["ok"], true) << "kill " << kill;
        fresh.wait();
        EXPECT_EQ(ageTemporaries(sync) + ageTemporaries(temp.path()), 0) << "kill " << kill;
        // The run that ended cleanly folded the journal in: the recovery file alone holds the
        // library, as an older version reads it.
        EXPECT_TRUE(!fs::exists(temp / "library.journal") || fs::file_size(temp / "library.journal") == 0);
        const DraftLibrary library = decodeLibrary(readFile(temp / "library.json"));
        const DraftFileIndex index = decodeIndex(readFile(sync / std::string(indexFileName)));
        ASSERT_TRUE(validIndex(index));
        for (const DraftNote& note : library.notes) {
            if (!note.isVisible())
                continue;
            ASSERT_TRUE(note.fileName) << note.id;
            EXPECT_EQ(index.notes.at(note.id).fileName, *note.fileName);
            EXPECT_EQ(readFile(sync / *note.fileName), note.text) << "kill " << kill;
        }
    }
    std::cout << kills << " kills survived; " << leftTemporaries
              << " left a temporary that the next run removed\n";
}

} // namespace
} // namespace mirl::testing
