// The application's command line: which request each argument list makes, and the help it shows.
#include "Zenmirl/common/CommandLine.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace zenmirl::testing {
namespace {

// An empty list and the bare program name both mean a plain run. An unknown option wins over
// --help even when it comes later, --help wins over an earlier --version, and of two unknown
// options the first is reported. The error text is empty for each request except unusable.
TEST(CommandLine, EachArgumentListMakesItsRequest) {
    struct Case {
        std::vector<std::string> arguments;
        CommandLineRequest request;
        std::string error;
    };
    const Case cases[] = {
        {{}, CommandLineRequest::run, ""},
        {{"zenmirl"}, CommandLineRequest::run, ""},
        {{"zenmirl", "--background", "--dark"}, CommandLineRequest::run, ""},
        {{"zenmirl", "--smoke-test", "--fold-preview"}, CommandLineRequest::run, ""},
        {{"zenmirl", "--dark", "--help"}, CommandLineRequest::help, ""},
        {{"zenmirl", "--version", "--help"}, CommandLineRequest::help, ""},
        {{"zenmirl", "--version"}, CommandLineRequest::version, ""},
        {{"zenmirl", "--bogus"}, CommandLineRequest::unusable, "unknown option --bogus"},
        {{"zenmirl", "--help", "-x"}, CommandLineRequest::unusable, "unknown option -x"},
        {{"zenmirl", "--dark=1"}, CommandLineRequest::unusable, "unknown option --dark=1"},
        {{"zenmirl", "notes.txt"}, CommandLineRequest::unusable, "unexpected argument notes.txt"},
        {{"zenmirl", "--bogus", "--other"}, CommandLineRequest::unusable, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        auto parsed = parseCommandLine(c.arguments);
        // back() on an empty vector is undefined, so the empty list needs a label of its own.
        std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
        EXPECT_EQ(parsed.request, c.request) << shown;
        EXPECT_EQ(parsed.error, c.error) << shown;
    }
}

TEST(CommandLine, HelpListsEveryOptionOnItsOwnLineWithTheContinuationsIndented) {
    std::string help = commandLineHelp();
    EXPECT_TRUE(help.starts_with("Usage: zenmirl [OPTION...]\n"));
    // The newline and two spaces tie the flag to the start of a line, and the space after it keeps
    // a flag from being found as the beginning of a longer one.
    for (const auto& option : commandLineOptions)
        EXPECT_NE(help.find("\n  " + std::string(option.flag) + " "), std::string::npos) << option.flag;
    // Steps from newline to newline, beginning with the one that ends the "Options:" heading. The
    // help has to end in a newline: there at + 1 equals the size, which stops the loop.
    for (std::size_t at = help.find("Options:\n"); (at = help.find('\n', at + 1)) + 1 < help.size();)
        EXPECT_EQ(help.substr(at + 1, 2), "  ") << help.substr(at + 1, 40);
}

// The manual page's OPTIONS section names the same options as the table, no more and no fewer.
TEST(CommandLine, TheManualPageDescribesExactlyTheOptionsOfTheTable) {
    std::ifstream file(ZENMIRL_MANUAL_PAGE);
    ASSERT_TRUE(file) << ZENMIRL_MANUAL_PAGE;
    std::set<std::string> described;
    bool inOptions = false;
    for (std::string line; std::getline(file, line);) {
        // Each section heading sets the flag anew, so the section after OPTIONS turns it off.
        if (line.starts_with(".SH"))
            inOptions = line == ".SH OPTIONS";
        else if (inOptions && line.starts_with(".B \\-\\-")) {
            std::string flag;
            // Index 3 is just past ".B ". Dropping the backslashes turns "\-\-dark" into "--dark";
            // whatever else stands on the line stays part of the name.
            for (std::size_t i = 3; i < line.size(); ++i)
                if (line[i] != '\\')
                    flag += line[i];
            described.insert(flag);
        }
    }
    std::set<std::string> table;
    for (const auto& option : commandLineOptions)
        table.insert(std::string(option.flag));
    // Comparing whole sets fails for an option missing on either side, while order and repeated
    // entries make no difference.
    EXPECT_EQ(described, table);
}

} // namespace
} // namespace zenmirl::testing
