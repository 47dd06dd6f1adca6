#include "core/DraftNote.hpp"
#include "core/StoreError.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace mirl {
namespace {

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // Copies the old value, because setenv may invalidate the pointer that getenv returned. If
        // TZ was unset, old_ stays empty and the destructor unsets it again.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

std::chrono::system_clock::time_point at(std::int64_t seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(DraftNote, SuggestedFileNameFollowsTheFirstLine) {
    std::string longCluster = "a";
    for (int i = 0; i < 100; ++i)
        longCluster += "\u0301"; // two bytes each: one cluster of 201 bytes
    struct Case {
        std::string text;
        std::string title;
    } cases[] = {
        {"Groceries: milk", "Groceries"},
        {"  ...  ", "未命名"},
        {"", "未命名"},
        {"ab         cdefg", "ab"},
        {"???", "未命名"},
        {"Line one\r\nLine two", "Line one"},
        {"Line\rtwo", "Line"},
        {"Line\u2028two", "Line"},
        {"Line\u0085two", "Line"},
        {"\nsecond line", "未命名"},
        {"a\tb/c\\d*e", "abcde"},
        {"<|>\"x", "x"},
        {".hidden.", "hidden"},
        {"\u3000全角空白\u3000", "全角空白"},
        {"e\u0301t\u00e9", "\u00e9t\u00e9"},
        {"👩‍👩‍👧‍👦🇯🇵👍🏽abcdefghij",
         "👩‍👩‍👧‍👦🇯🇵👍🏽abcdefg"},
        {"一二三四五六七八九十十一", "一二三四五六七八九十"},
        // Invisible format characters leave the name (never the text), the joiners stay.
        {"report\u202Etxt.exe", "reporttxt"},
        {"\u200Bzero\u200Bwidth", "zerowidt"},
        {"\uFEFF\u2066a\u2069\u200E\u00AD", "a"},
        {"می\u200Cخواهم", "می\u200Cخواهم"},
        {"ab" + longCluster, "ab"},
        {longCluster, "未命名"},
    };
    DraftNote note;
    note.createdDay = "20250301";
    for (const Case& c : cases) {
        note.text = c.text;
        EXPECT_EQ(note.suggestedFileName(), c.title + "_20250301.txt") << c.text;
    }
}

TEST(DraftNote, SuggestedFileNameUsesTodayWithoutADay) {
    TimeZone zone("UTC");
    DraftNote note;
    note.text = "x";
    EXPECT_EQ(note.suggestedFileName(at(1740787200)), "x_20250301.txt");
}

// 1740787200 is midnight UTC on 1 March 2025. One second earlier it is still 28 February in UTC
// but already 1 March in Tokyo, nine hours ahead.
TEST(DraftNote, DayStringIsGregorianDigitsInTheProcessZone) {
    struct Case {
        const char* zone;
        std::int64_t seconds;
        const char* day;
    } cases[] = {
        {"UTC", 0, "19700101"},
        {"UTC", -1, "19691231"},
        {"UTC", 1740787199, "20250228"},
        {"Asia/Tokyo", 1740787199, "20250301"},
        {"UTC", 1740787200, "20250301"},
        {"Asia/Tokyo", 1740787199 - 9 * 3600, "20250228"},
        {"Asia/Tokyo", 1740787200 - 9 * 3600, "20250301"},
        {"America/Los_Angeles", 1740787200, "20250228"},
        {"UTC", -62135596800, "00010101"},
        {"UTC", 253402300799, "99991231"},
    };
    for (const Case& c : cases) {
        TimeZone zone(c.zone);
        // Passes whole seconds, since years 1 and 9999 would overflow a 64-bit count of
        // nanoseconds.
        EXPECT_EQ(DraftNote::dayString(std::chrono::sys_seconds(std::chrono::seconds(c.seconds))), c.day)
            << c.zone << " " << c.seconds;
    }
}

TEST(DraftNote, CreatedNoteHasTheDayAndDefaults) {
    TimeZone zone("UTC");
    DraftNote note = DraftNote::created("ID", "text", at(1740787200));
    DraftNote expected;
    expected.id = "ID";
    expected.text = "text";
    expected.createdDay = "20250301";
    EXPECT_EQ(note, expected);
    EXPECT_TRUE(note.isVisible());
}

} // namespace
} // namespace mirl
