#include "core/DraftJson.hpp"
#include "tests/support/Files.hpp"
#include "tests/tools/ToolProcess.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace mirl::testing {
namespace {

namespace fs = std::filesystem;

// Ids of two notes the tests create, chosen so that they differ from the first character on.
const std::string A = "AAAAAAAA-0000-0000-0000-000000000001";
const std::string B = "BBBBBBBB-0000-0000-0000-000000000002";

// Runs the real tool with `lines` on its standard input; returns its answers, one per line.
class StoreTool {
public:
    // Keeps a reference, so the folder has to be declared before the tool and outlive it.
    explicit StoreTool(const TempFolder& temp) : temp_(temp) {}

    std::vector<nlohmann::json> run(const std::vector<std::string>& lines, const std::string& arguments) {
        std::string input;
        for (const std::string& line : lines)
            input += line + "\n";
        writeFile(temp_ / "in", input);
        std::string command = "TZ=UTC '" ZENMIRL_STORE_TOOL "' " + arguments + " < '" +
                              (temp_ / "in").string() + "' > '" + (temp_ / "out").string() + "'";
        int status = std::system(command.c_str());
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::vector<nlohmann::json> answers;
        std::istringstream output(readFile(temp_ / "out"));
        for (std::string line; std::getline(output, line);)
            answers.push_back(nlohmann::json::parse(line));
        return answers;
    }

    // The usual setup: a library in its own subfolder, and draft.txt as the older text file that
    // load may take over.
    std::vector<nlohmann::json> run(const std::vector<std::string>& lines) {
        return run(lines, "--recovery '" + recovery().string() + "' --legacy '" +
                              (temp_ / "draft.txt").string() + "'");
    }

    // The "lib" folder does not exist at first. Tests that put a library there create it
    // themselves, and others check that the tool did not.
    fs::path recovery() const { return temp_ / "lib/library.json"; }

    // Set by each run; -1 until the first one.
    int exitCode = -1;

private:
    const TempFolder& temp_;
};

// Compared with whole answers, so an extra field fails the test just as a missing one does.
nlohmann::json ok() {
    return {{"ok", true}};
}

TEST(StoreTool, AnswersEveryRequestInOrder) {
    TempFolder temp;
    writeFile(temp / "draft.txt", "legacy text");
    StoreTool tool(temp);
    auto answers = tool.run({
        R"({"op":"load"})",
        R"({"op":"update","id":")" + A +
            R"(","text":"a/b","generation":4,"folds":[{"from":1,"to":2,"collapsed":true}]})",
        R"({"op":"update","id":")" + B + R"(","text":"b","generation":1})",
        R"({"op":"updateFolds","id":")" + B + R"(","generation":1,"folds":[]})",
        R"({"op":"reorder","ids":[")" + B + R"("]})",
        R"({"op":"select","id":")" + A + R"("})",
        R"({"op":"close","id":")" + A + R"("})",
        R"({"op":"close","id":")" + B + R"("})",
        R"({"op":"reopenLast"})",
        R"({"op":"library"})",
    });
    ASSERT_EQ(answers.size(), 10u);
    EXPECT_EQ(tool.exitCode, 0);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(answers[i], ok()) << i;
    const nlohmann::json& library = answers[9]["library"];
    EXPECT_EQ(answers[9]["ok"], true);
    EXPECT_EQ(library.dump(), nlohmann::json::parse(readFile(tool.recovery())).dump());
    ASSERT_EQ(library["notes"].size(), 3u);
    EXPECT_EQ(library["notes"][0]["id"], B);
    EXPECT_EQ(library["notes"][0]["folds"], nlohmann::json::array());
    EXPECT_EQ(library["notes"][0]["closed"], true);
    EXPECT_EQ(library["notes"][1]["text"], "legacy text");
    EXPECT_EQ(library["notes"][2]["text"], "a/b");
    EXPECT_EQ(library["notes"][2]["closed"], false);
    EXPECT_EQ(library["activeID"], A);
}

TEST(StoreTool, NeverWritesOverALibraryItCouldNotRead) {
    const std::vector<std::string> changes = {
        R"({"op":"update","id":")" + A + R"(","text":"x","generation":1})",
        R"({"op":"updateFolds","id":")" + A + R"(","generation":1,"folds":[]})",
        R"({"op":"select","id":")" + A + R"("})",
        R"({"op":"reorder","ids":[]})",
        R"({"op":"close","id":")" + A + R"("})",
        R"({"op":"reopenLast"})",
    };
    DraftNote badDay = DraftNote::created(A, "kept");
    badDay.createdDay = "2025-3-1";
    DraftLibrary withBadDay;
    withBadDay.notes = {badDay};
    struct Case {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"{\"activeID\":\"\",\"notes\":[]}", "decode"},
        {"\x89PNG", "decode"},
        {encodeLibrary(withBadDay), "fileReadCorruptFile"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        StoreTool tool(temp);
        fs::create_directories(tool.recovery().parent_path());
        writeFile(tool.recovery(), c.bytes);
        std::vector<std::string> lines = changes;
        lines.push_back(R"({"op":"load"})");
        lines.insert(lines.end(), changes.begin(), changes.end());
        lines.push_back(R"({"op":"dayString","time":0})");
        lines.push_back(R"({"op":"library"})");

        auto answers = tool.run(lines);
        ASSERT_EQ(answers.size(), lines.size()) << c.error;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(answers[i]["error"], "notLoaded") << c.error << " " << lines[i];
            EXPECT_EQ(answers[changes.size() + 1 + i]["error"], "notLoaded") << c.error << " " << lines[i];
        }
        const nlohmann::json& load = answers[changes.size()];
        EXPECT_EQ(load["ok"], false);
        EXPECT_EQ(load["error"], c.error);
        EXPECT_TRUE(load["message"].is_string());
        EXPECT_EQ(answers[answers.size() - 2]["day"], "19700101");
        EXPECT_EQ(answers.back()["ok"], true);
        EXPECT_EQ(readFile(tool.recovery()), c.bytes);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(tool.recovery().parent_path()), fs::directory_iterator()), 2)
            << "the library and its lock";
    }
}

TEST(StoreTool, ReportsSystemErrorsByTheirErrnoName) {
    TempFolder temp;
    StoreTool tool(temp);
    writeFile(temp / "draft.txt", "caf\xe9");
    EXPECT_EQ(tool.run({R"({"op":"load"})"})[0]["error"], "EILSEQ");
    EXPECT_FALSE(fs::exists(tool.recovery()));

    fs::create_directories(tool.recovery());
    EXPECT_EQ(tool.run({R"({"op":"load"})"})[0]["error"], "EISDIR");

    writeFile(temp / "file", "");
    auto answers =
        tool.run({R"({"op":"load"})"}, "--recovery '" + (temp / "file/library.json").string() + "'");
    EXPECT_EQ(answers[0]["error"], "ENOTDIR");
}

TEST(StoreTool, RefusesMalformedRequests) {
    // The cases go from lines that are no request at all, through unknown operations, to known
    // ones with a field missing or of the wrong type. A number in quotes, a fraction as generation
    // and a null id are all refused. The empty line counts as a request too and gets its own
    // answer.
    const std::string cases[] = {
        "not json",
        "",
        "[1,2]",
        R"({"id":"x"})",
        R"({"op":7})",
        R"({"op":"explode"})",
        R"({"op":"update","text":"x","generation":1})",
        R"({"op":"update","id":")" + A + R"(","generation":1})",
        R"({"op":"update","id":")" + A + R"(","text":"x"})",
        R"({"op":"update","id":")" + A + R"(","text":"x","generation":"1"})",
        R"({"op":"update","id":")" + A + R"(","text":"x","generation":1.5})",
        R"({"op":"update","id":")" + A + R"(","text":"x","generation":1,"folds":{}})",
        R"({"op":"update","id":")" + A + R"(","text":"x","generation":1,"folds":[{"from":1}]})",
        R"({"op":"updateFolds","id":")" + A + R"(","generation":1})",
        R"({"op":"select"})",
        R"({"op":"reorder","ids":"x"})",
        R"({"op":"reorder","ids":[1]})",
        R"({"op":"close","id":null})",
        R"({"op":"suggestedFileName","createdDay":null})",
        R"({"op":"suggestedFileName","text":"x","createdDay":5})",
        R"({"op":"dayString","time":"0"})",
        R"({"op":"dayString"})",
    };
    TempFolder temp;
    StoreTool tool(temp);
    // A good load comes first, so the refusals below are about the requests themselves and not
    // about a library that is not loaded.
    std::vector<std::string> lines = {R"({"op":"load"})"};
    lines.insert(lines.end(), std::begin(cases), std::end(cases));
    auto answers = tool.run(lines);
    ASSERT_EQ(answers.size(), lines.size());
    EXPECT_EQ(answers[0], ok());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(answers[i]["ok"], false) << lines[i];
        EXPECT_EQ(answers[i]["error"], "request") << lines[i];
    }
}

TEST(StoreTool, NamesAndDays) {
    TempFolder temp;
    StoreTool tool(temp);
    // No load is sent: names and days are worked out without a library.
    auto answers = tool.run({
        R"({"op":"suggestedFileName","text":"Groceries: milk\nmore","createdDay":"20250301"})",
        R"({"op":"suggestedFileName","text":"  ...  ","createdDay":"20250301"})",
        R"({"op":"suggestedFileName","text":"x"})",
        R"({"op":"dayString","time":1740787199})",
        R"({"op":"dayString","time":1740787200.5})",
        R"({"op":"dayString","time":-1})",
    });
    ASSERT_EQ(answers.size(), 6u);
    // The colon and what follows it are gone from the name. A text with nothing but dots and
    // spaces gets the fixed name for untitled notes.
    EXPECT_EQ(answers[0]["name"], "Groceries_20250301.txt");
    EXPECT_EQ(answers[1]["name"], "未命名_20250301.txt");
    // This request gives no day, so only the part up to the underscore can be compared.
    EXPECT_TRUE(answers[2]["name"].get<std::string>().starts_with("x_"));
    // The two times lie on either side of midnight UTC: 1740787199 is the last second of 28
    // February 2025, and 1740787200.5 is half a second into 1 March. The time -1 must fall on the
    // day before 1970 and not be rounded to day zero.
    EXPECT_EQ(answers[3]["day"], "20250228");
    EXPECT_EQ(answers[4]["day"], "20250301");
    EXPECT_EQ(answers[5]["day"], "19691231");
    // Answering these requests must not even create the library's folder.
    EXPECT_FALSE(fs::exists(tool.recovery().parent_path()));
}

// Times whose year has no 8-digit day (the year overflowed before) are the request's fault.
TEST(StoreTool, ATimeWithoutAnEightDigitDayIsARequestError) {
    TempFolder temp;
    StoreTool tool(temp);
    // 253402300800 is the first second of the year 10000, and -62167219201 is the last second
    // before the year 0. The others lie far beyond both ends.
    const std::vector<std::string> times = {"67767976233532800", "-67767976233532800", "253402300800",
                                            "-62167219201", "9.2e18"};
    std::vector<std::string> lines;
    for (const std::string& time : times)
        lines.push_back(R"({"op":"dayString","time":)" + time + "}");
    // One day before the first refused time, this is the start of 31 December 9999, the last day
    // that fits into eight digits.
    lines.push_back(R"({"op":"dayString","time":253402214400})");
    const auto answers = tool.run(lines);
    ASSERT_EQ(answers.size(), times.size() + 1);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(answers[i]["error"], "request") << times[i] << " " << answers[i];
    EXPECT_EQ(answers.back()["day"], "99991231");
    // Refused requests are answers like others and do not change the exit code.
    EXPECT_EQ(tool.exitCode, 0);
}

// Every decode error names the broken file and says what is wrong with it.
TEST(StoreTool, DecodeErrorsNameTheFileAndWhatIsWrong) {
    TempFolder temp;
    StoreTool tool(temp);
    fs::create_directories(tool.recovery().parent_path());
    const std::string folder = (temp / "Sync").string();
    struct Case {
        std::string recovery, index, file, words;
    } cases[] = {
        {R"({"activeID":"x","importedVersions":[],"notes":[)", "", tool.recovery().string(), "cut short"},
        {"{\"activeID\":\"caf\xe9\"}", "", tool.recovery().string(), "not UTF-8"},
        {"", R"({"notes":{"A":)", folder + "/.zenmirl-index.json", "cut short"},
    };
    for (const Case& c : cases) {
        fs::remove_all(temp / "Sync");
        fs::create_directories(temp / "Sync");
        fs::remove(tool.recovery());
        if (!c.recovery.empty())
            writeFile(tool.recovery(), c.recovery);
        if (!c.index.empty())
            writeFile(temp / "Sync/.zenmirl-index.json", c.index);
        const auto answers =
            tool.run({R"({"op":"load"})", R"({"op":"sync"})"},
                     "--recovery '" + tool.recovery().string() + "' --folder '" + folder + "'");
        const nlohmann::json& failed = c.recovery.empty() ? answers[1] : answers[0];
        EXPECT_EQ(failed["error"], "decode") << failed;
        const std::string message = failed.value("message", "");
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
    const auto empty = tool.run({R"({"op":"setFolder","folder":""})"});
    EXPECT_EQ(empty[0]["error"], "request") << "an empty folder path would mean the working folder";
}

// A caller that waits for each answer before sending the next request must get it while the
// tool still has its input open.
TEST(StoreTool, AnswersEachLineBeforeTheInputEnds) {
    TempFolder temp;
    ToolProcess tool({"--recovery", (temp / "library.json").string()});
    // Each ask waits for its answer before the next request is sent, so a tool that held its
    // answers back until the end of input would never get past the first.
    for (const std::string request : {R"({"op":"load"})", R"({"op":"library"})"})
        EXPECT_EQ(tool.ask(request)["ok"], true) << request;
    const int status = tool.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Two processes on one library: the second one changes nothing and says who holds it, while it
// still shows what the holder stored. Each rewrote the library from its own memory before, and
// acknowledged updates of the one were lost to the other's next write.
TEST(StoreTool, ASecondProcessOnTheLibraryIsRefusedAndNamesTheHolder) {
    TempFolder temp;
    const std::vector<std::string> arguments = {"--recovery", (temp / "library.json").string()};
    ToolProcess holder(arguments);
    ASSERT_EQ(holder.ask(R"({"op":"load"})")["ok"], true);
    ToolProcess second(arguments);
    const nlohmann::json refused = second.ask(R"({"op":"load"})");
    EXPECT_EQ(refused["error"], "locked");
    EXPECT_NE(
        refused.value("message", "").find("zenmirl-store (process " + std::to_string(holder.pid()) + ")"),
        std::string::npos)
        << refused;

    std::vector<std::string> acknowledged;
    for (int i = 0; i < 60; ++i) {
        const std::string text = "holder " + std::to_string(i);
        const std::string id = "AAAAAAAA-0000-4000-8000-0000000000" + std::to_string(10 + i);
        if (holder.ask(R"({"op":"update","id":")" + id + R"(","text":")" + text +
                       R"(","generation":1})")["ok"] == true)
            acknowledged.push_back(text);
        const nlohmann::json change =
            second.ask(R"({"op":"update","id":")" + id + R"(","text":"second","generation":2})");
        EXPECT_EQ(change["error"], "locked") << change;
    }
    EXPECT_EQ(second.ask(R"({"op":"select","id":"x"})")["error"], "locked");
    const nlohmann::json shown = second.ask(R"({"op":"library"})");
    ASSERT_EQ(shown["ok"], true) << shown;
    EXPECT_EQ(shown["library"]["notes"].size(), acknowledged.size() + 1)
        << "a fresh read of what the holder stored";

    holder.wait();
    const DraftLibrary stored = decodeLibrary(readFile(temp / "library.json"));
    std::set<std::string> texts;
    for (const DraftNote& note : stored.notes)
        texts.insert(note.text);
    for (const std::string& text : acknowledged)
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_FALSE(texts.contains("second"));
    EXPECT_EQ(second.ask(R"({"op":"load"})")["ok"], true) << "free once the holder is gone";
}

// The help opens with its examples, and they do what they say when pasted into a shell: the
// reading one prints the notes, the checking one answers ok or why not, and neither changes a byte.
TEST(StoreTool, HelpLeadsWithExamplesThatReadAndCheckALibrary) {
    TempFolder temp;
    std::string command = "'" ZENMIRL_STORE_TOOL "' --help > '" + (temp / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string help = readFile(temp / "out");
    EXPECT_TRUE(help.starts_with("Examples:\n")) << help;
    EXPECT_NE(help.find("cannot read"), std::string::npos);
    EXPECT_NE(help.find("--recovery"), std::string::npos);
    std::vector<std::string> examples;
    std::istringstream lines(help.substr(0, help.find("\n\n")));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("    "))
            examples.push_back(line);
    ASSERT_EQ(examples.size(), 2u) << help;

    StoreTool tool(temp);
    tool.run(
        {R"({"op":"load"})", R"({"op":"update","id":")" + A + R"(","text":"milk, eggs","generation":1})"});
    writeFile(temp / "broken.json", "{\"notes\":");
    auto example = [&](const std::string& line, const fs::path& library) {
        std::string shell = line;
        shell.replace(shell.find("zenmirl-store"), 13, "'" ZENMIRL_STORE_TOOL "'");
        shell.replace(shell.find("~/.local/share/Zenmirl/library.json"), 35, "'" + library.string() + "'");
        EXPECT_EQ(std::system((shell + " > '" + (temp / "answer").string() + "'").c_str()), 0) << shell;
        return readFile(temp / "answer");
    };
    std::string stored = readFile(tool.recovery());
    EXPECT_NE(example(examples[0], tool.recovery()).find("milk, eggs"), std::string::npos);
    EXPECT_EQ(example(examples[1], tool.recovery()), "{\"ok\":true}\n");
    auto broken = nlohmann::json::parse(example(examples[1], temp / "broken.json"));
    EXPECT_EQ(broken["ok"], false);
    EXPECT_EQ(broken["error"], "decode");
    EXPECT_EQ(readFile(tool.recovery()), stored);
    EXPECT_EQ(readFile(temp / "broken.json"), "{\"notes\":");
}

} // namespace
} // namespace mirl::testing
