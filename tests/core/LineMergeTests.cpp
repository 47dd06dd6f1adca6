#include "core/LineMerge.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirl {
namespace {

struct MergeCase {
    const char* what;
    std::string base;
    std::string ours;
    std::string theirs;
    // Nothing: the edits conflict.
    std::optional<std::string> merged;
};

TEST(LineMerge, EditsOfDifferentLinesMergeAndEditsThatMeetDoNot) {
    const std::vector<MergeCase> cases = {
        {"different lines", "a\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nD\n", "A\nb\nc\nD\n"},
        {"the first line (a title) and the body", "Title\n\nbody one\nbody two\n",
         "New title\n\nbody one\nbody two\n", "Title\n\nbody one\nbody two, longer\n",
         "New title\n\nbody one\nbody two, longer\n"},
        {"the same line", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n", std::nullopt},
        {"adjacent lines", "a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nC\nd\n", std::nullopt},
        {"a line kept between", "a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nc\nD\n", "a\nB\nc\nD\n"},
        {"insertions at the start and the end", "a\nb\nc\n", "new\na\nb\nc\n", "a\nb\nc\nlast\n",
         "new\na\nb\nc\nlast\n"},
        {"different insertions at the end", "a\nb\nc\n", "a\nb\nc\nx\n", "a\nb\nc\ny\n", std::nullopt},
        {"a deletion and a distant edit", "a\nb\nc\nd\ne\n", "a\nc\nd\ne\n", "a\nb\nc\nd\nE\n",
         "a\nc\nd\nE\n"},
        {"a deletion of the line the other edits", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", std::nullopt},
        {"an empty base, one side writes", "", "text\n", "", "text\n"},
        {"an empty base, both write", "", "mine\n", "theirs\n", std::nullopt},
        {"both sides emptied the text", "a\nb\n", "", "", ""},
        {"CRLF line ends are kept", "a\r\nb\r\nc\r\nd\r\n", "A\r\nb\r\nc\r\nd\r\n", "a\r\nb\r\nc\r\nD\r\n",
         "A\r\nb\r\nc\r\nD\r\n"},
        {"a missing final newline", "a\nb\nc", "A\nb\nc", "a\nb\nC", "A\nb\nC"},
        {"a line added after a last line without newline", "a\nb\nc", "A\nb\nc", "a\nb\nc\nd", "A\nb\nc\nd"},
        {"CJK text", "标题\n第一行\n第二行\n第三行\n", "新标题\n第一行\n第二行\n第三行\n",
         "标题\n第一行\n第二行\n第三行，补充\n", "新标题\n第一行\n第二行\n第三行，补充\n"},
        {"identical edits on both sides", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", "a\nB\nc\n"},
        {"identical and different edits together", "a\nb\nc\nd\ne\n", "a\nB\nc\nd\ne\n", "a\nB\nc\nd\nE\n",
         "a\nB\nc\nd\nE\n"},
        {"only one side changed", "a\nb\n", "a\nb\n", "a\nB\n", "a\nB\n"},
        {"a NUL byte on both changed sides", "a\nb\nc\nd\n", std::string("A\0\nb\nc\nd\n", 9), "a\nb\nc\nD\n",
         std::nullopt},
    };
    for (const MergeCase& test : cases) {
        EXPECT_EQ(mergeLines(test.base, test.ours, test.theirs), test.merged) << test.what;
        // Which side is whose does not change what a clean merge holds.
        EXPECT_EQ(mergeLines(test.base, test.theirs, test.ours), test.merged)
            << test.what << ", sides swapped";
    }
}

// The merges of a pass run on helper threads; the first merge of the process may be among them.
TEST(LineMerge, MergesRunOnSeveralThreadsAtOnce) {
    std::vector<std::optional<std::string>> results(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&results, i] {
                for (int round = 0; round < 50; ++round) {
                    results[i] = mergeLines("a\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nD\n");
                }
            });
        }
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, "A\nb\nc\nD\n");
    }
}

} // namespace
} // namespace mirl
