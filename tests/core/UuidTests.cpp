/*
 * Holds the UUID predicate to a table of accepted and refused spellings, then feeds it the output
 * of both generators, so generators and predicate must agree on one form.
 */
#include "core/Uuid.hpp"

#include <gtest/gtest.h>
#include <string>

namespace mirl {
namespace {

TEST(Uuid, TextIsAUUIDExactlyInTheFormTheUUIDLibraryParses) {
    // The row built with an explicit length of 36 keeps its trailing NUL, so it must fail on
    // content, not length.
    const std::pair<std::string, bool> cases[] = {
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
        {"6F9619FF-8B86-D011-B42D-00C04FC964F", false},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FFF", false},
        {"6F9619FF8B86-D011-B42D-00C04FC964FF-", false},
        {"6G9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"6F9619FF-8B86-D011-B42D-00C04FC964F ", false},
        {std::string("6F9619FF-8B86-D011-B42D-00C04FC964F\0", 36), false},
        {"{F9619FF-8B86-D011-B42D-00C04FC964F}", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isUUID(text), expected) << text;
    EXPECT_TRUE(isUUID(newUUID()));
    EXPECT_TRUE(isUUID(nameBasedUUID("a")));
}

} // namespace
} // namespace mirl
