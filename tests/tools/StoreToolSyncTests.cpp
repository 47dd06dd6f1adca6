#include "core/DraftFileIndex.hpp"
#include "tests/support/Files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;

// The one note these tests edit; update writes to it and noteA looks it up.
const std::string A = "AAAAAAAA-0000-4000-8000-000000000001";

// The real tool on a temporary folder: a recovery file, a sync folder, a trash folder, the
// stand-in cloud's conflict versions and download log.
class StoreToolSync : public ::testing::Test {
protected:
    std::vector<nlohmann::json> run(const std::vector<std::string>& lines, const std::string& extra = "") {
        std::string input;
        for (const std::string& line : lines) {
            input += line + "\n";
        }
        writeFile(temp / "in", input);
        const std::string command =
            "XDG_DATA_HOME='" + (temp / "data").string() + "' '" ZENMIRL_STORE_TOOL "' --recovery '" +
            (temp / "library.json").string() + "' --conflicts '" + (temp / "conflicts").string() +
            "' --downloads '" + (temp / "downloads").string() + "' " + extra + " < '" +
            (temp / "in").string() + "' > '" + (temp / "out").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<nlohmann::json> answers;
        std::istringstream output(readFile(temp / "out"));
        for (std::string line; std::getline(output, line);) {
            answers.push_back(nlohmann::json::parse(line));
        }
        EXPECT_EQ(answers.size(), lines.size());
        return answers;
    }

    std::string setFolder() const { return R"({"op":"setFolder","folder":")" + folder.string() + R"("})"; }
    // `text` goes into the request as it stands, so it is written JSON-escaped.
    static std::string update(const std::string& text, int generation) {
        return R"({"op":"update","id":")" + A + R"(","text":")" + text + R"(","generation":)" +
               std::to_string(generation) + "}";
    }
    // Expects the answer to a library request. Without the note it returns null, and turning the
    // null fileName into a string then throws, so a test cannot go on with an empty name.
    static nlohmann::json noteA(const nlohmann::json& libraryAnswer) {
        for (const auto& note : libraryAnswer["library"]["notes"]) {
            if (note["id"] == A) {
                return note;
            }
        }
        return {};
    }

    TempFolder temp;
    // Built from temp, so it has to be declared after it.
    fs::path folder = temp / "Sync";
};

TEST_F(StoreToolSync, SyncsWithConflictVersionsAndDownloadRequests) {
    auto answers = run({R"({"op":"load"})", update("Title", 0), setFolder(), R"({"op":"sync"})",
                        R"({"op":"sync"})", R"({"op":"library"})"});
    EXPECT_EQ(answers[2], (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(answers[3], (nlohmann::json{{"changed", true}, {"ok", true}}));
    EXPECT_EQ(answers[4], (nlohmann::json{{"changed", false}, {"ok", true}}));
    const std::string name = noteA(answers[5])["fileName"];
    EXPECT_EQ(readFile(folder / name), "Title");

    fs::create_directories(temp / "conflicts" / name);
    writeFile(temp / "conflicts" / name / "v2", "Title\nsecond");
    writeFile(temp / "conflicts" / name / "v1", "Title\nfirst");
    writeFile(folder / ".BBBBBBBB-0000-4000-8000-000000000002.txt.icloud", "");
    answers =
        run({R"({"op":"load"})", setFolder(), R"({"op":"sync"})", R"({"op":"sync"})", R"({"op":"library"})"});
    EXPECT_EQ(answers[2]["changed"], true);
    const auto& notes = answers[4]["library"]["notes"];
    ASSERT_EQ(notes.size(), 4u) << "the first note of the library, A and one note per version";
    EXPECT_EQ(notes[2]["text"], "Title\nfirst");
    EXPECT_EQ(notes[3]["text"], "Title\nsecond");
    EXPECT_EQ(answers[4]["library"]["importedVersions"], (nlohmann::json{A + ":v1", A + ":v2"}));
    EXPECT_EQ(readFile(temp / "downloads"),
              "BBBBBBBB-0000-4000-8000-000000000002.txt\nBBBBBBBB-0000-4000-8000-000000000002.txt\n");

    // A version that is not UTF-8 is named as a conflict file, and the pass answers as usual.
    writeFile(temp / "conflicts" / name / "v3", "Title\n\xd6\xd0");
    answers = run({R"({"op":"load"})", setFolder(), R"({"op":"sync"})"});
    EXPECT_EQ(
        answers[2]["unavailable"],
        (nlohmann::json::array(
            {{{"conflictFile", true}, {"fileName", "v3"}, {"id", A}, {"reason", "is not UTF-8 text"}}})))
        << answers[2].dump();
}

TEST_F(StoreToolSync, APassInTwoHalvesKeepsWhatWasTypedMeanwhile) {
    auto answers = run(
        {R"({"op":"load"})", update("Title", 0), setFolder(), R"({"op":"syncPass"})", R"({"op":"library"})"});
    EXPECT_EQ(answers[3], (nlohmann::json{{"changed", true}, {"ok", true}}));
    const std::string name = noteA(answers[4])["fileName"];
    writeFile(folder / name, "Title\nfrom the file");

    answers = run({R"({"op":"load"})", setFolder(), R"({"op":"syncFinish"})", R"({"op":"syncBegin"})",
                   update("Title\\ntyped", 1), R"({"op":"syncFinish"})", R"({"op":"syncFinish"})",
                   R"({"op":"syncPass"})", R"({"op":"library"})"});
    EXPECT_EQ(answers[2]["error"], "request") << "no pass was begun";
    EXPECT_EQ(answers[3], (nlohmann::json{{"changed", true}, {"ok", true}}));
    EXPECT_EQ(answers[5], (nlohmann::json{{"merged", true}, {"ok", true}}));
    EXPECT_EQ(answers[6]["error"], "request") << "a pass is merged once";
    EXPECT_EQ(answers[7]["changed"], true);
    EXPECT_EQ(noteA(answers[8])["text"], "Title\ntyped");
    EXPECT_EQ(answers[8]["library"]["notes"].back()["text"], "Title\nfrom the file");
    EXPECT_EQ(readFile(folder / name), "Title\ntyped") << "the next pass writes the typed text";

    fs::remove_all(folder);
    writeFile(folder, "not a folder");
    answers = run({R"({"op":"load"})", setFolder(), R"({"op":"syncBegin"})", R"({"op":"syncFinish"})"});
    EXPECT_EQ(answers[2]["error"], "ENOTDIR");
    EXPECT_EQ(answers[3]["error"], "request") << "a failed first half leaves nothing to finish";
}

// What is typed between a pass that finds a note gone and the page hearing of it is answered as
// stored, so it must be: the note comes back as a local note and the next pass writes it out.
TEST_F(StoreToolSync, TypingIntoANoteThatJustWentAwayKeepsTheText) {
    const std::string load = R"({"op":"load"})", sync = R"({"op":"sync"})", library = R"({"op":"library"})";
    auto answers = run({load, update("Title", 0), setFolder(), sync, library});
    const std::string name = noteA(answers[4])["fileName"];
    fs::remove(folder / name);
    answers = run({load, setFolder(), sync, update("Title\\ntyped", 1), library, sync});
    EXPECT_EQ(answers[2]["changed"], true);
    EXPECT_EQ(answers[3], (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(noteA(answers[4])["text"], "Title\ntyped");
    EXPECT_FALSE(noteA(answers[4]).contains("fileMissing"));
    EXPECT_EQ(readFile(folder / name), "Title\ntyped");

    // Deleted on another machine: its tombstone comes in with the index.
    const fs::path indexFile = folder / std::string(indexFileName);
    DraftFileIndex index = decodeIndex(readFile(indexFile));
    index.notes.at(A).deleted = true;
    writeFile(indexFile, encodeIndex(index));
    answers = run({load, setFolder(), sync, update("Title\\ntyped\\nmore", 2),
                   update("Title\\ntyped\\nmore!", 3), sync, library});
    EXPECT_EQ(answers[3], (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(answers[5]["changed"], true);
    EXPECT_EQ(noteA(answers[6])["deleted"], true);
    const auto& notes = answers[6]["library"]["notes"];
    ASSERT_EQ(notes.size(), 3u) << "the first empty note, the deleted one and one note for the typing";
    const auto& kept = notes.back();
    EXPECT_EQ(kept["text"], "Title\ntyped\nmore!");
    EXPECT_EQ(readFile(folder / kept["fileName"].get<std::string>()), "Title\ntyped\nmore!");
}

TEST_F(StoreToolSync, TrashMovesTheFileOutWithoutReplacingAnything) {
    auto answers =
        run({R"({"op":"load"})", update("Title", 0), setFolder(), R"({"op":"sync"})", R"({"op":"library"})"});
    const std::string name = noteA(answers[4])["fileName"];
    const std::string stem = name.substr(0, name.size() - 4);
    fs::create_directories(temp / "bin");
    writeFile(temp / "bin" / name, "older");
    writeFile(temp / "bin" / (stem + " (2).txt"), "older still");
    const std::string trash =
        R"({"op":"trash","id":")" + A + R"(","generation":0,"expectedName":")" + name + "\"}";
    const std::string stale =
        R"({"op":"trash","id":")" + A + R"(","generation":7,"expectedName":")" + name + "\"}";
    answers = run({R"({"op":"load"})", setFolder(), stale, trash, R"({"op":"library"})"},
                  "--trash '" + (temp / "bin").string() + "'");
    EXPECT_EQ(answers[2]["error"], "fileWriteUnknown");
    EXPECT_EQ(answers[3], (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(noteA(answers[4])["deleted"], true);
    EXPECT_EQ(readFile(temp / "bin" / (stem + " (3).txt")), "Title");
    EXPECT_EQ(readFile(temp / "bin" / name), "older");
    EXPECT_FALSE(fs::exists(folder / name));
}

TEST_F(StoreToolSync, WithoutATrashFolderFilesGoToTheDesktopTrash) {
    auto answers =
        run({R"({"op":"load"})", update("Title", 0), setFolder(), R"({"op":"sync"})", R"({"op":"library"})"});
    const std::string name = noteA(answers[4])["fileName"];
    answers = run({R"({"op":"load"})", setFolder(),
                   R"({"op":"trash","id":")" + A + R"(","generation":0,"expectedName":")" + name + "\"}"});
    EXPECT_EQ(answers[2], (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(readFile(temp / "data" / "Trash" / "files" / name), "Title");
    EXPECT_TRUE(fs::exists(temp / "data" / "Trash" / "info" / (name + ".trashinfo")));
}

TEST(StoreToolHelp, DocumentsTheSyncRequestsAndOptions) {
    TempFolder temp;
    const std::string command = "'" ZENMIRL_STORE_TOOL "' --help > '" + (temp / "help").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string help = readFile(temp / "help");
    for (const char* word : {"--conflicts", "--downloads", "--trash", "\"setFolder\"", "\"sync\"",
                             "\"syncBegin\"", "\"syncFinish\"", "\"syncPass\"", "\"trash\""}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

} // namespace
} // namespace mirl::testing
