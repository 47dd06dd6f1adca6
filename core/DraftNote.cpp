#include "core/DraftNote.hpp"

#include "core/StoreError.hpp"
#include "core/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace mirl {
namespace {

constexpr std::size_t titleCharacters = 10;
constexpr std::size_t titleBytes = 180;
constexpr std::string_view untitled = "未命名";

bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Besides what file systems refuse, the invisible format characters: a right-to-left override in
// a name shows "txt.exe" as "exe.txt" in a file manager, a zero-width space makes two names that
// look alike. The joiners stay, since they shape the letters of several scripts and emoji.
bool isForbidden(UChar32 c) {
    if (std::u32string_view(U"/\\:*?\"<>|").find(static_cast<char32_t>(c)) != std::u32string_view::npos)
        return true;
    auto type = u_charType(c);
    return type == U_CONTROL_CHAR || (type == U_FORMAT_CHAR && c != 0x200C && c != 0x200D);
}

// Dots are trimmed along with spaces, so a title can't begin with one; validName refuses such file
// names.
bool isTrimmed(UChar32 c) {
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == '.';
}

// Calls visit(codePoint, begin, end) for each code point; ill-formed bytes come as U+FFFD.
template <typename Visit> void forEachCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    // The macro moves i past the code point, so begin and i enclose its bytes. Returning false
    // from visit ends the walk early.
    for (int32_t i = 0; i < length;) {
        int32_t begin = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (!visit(c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)))
            return;
    }
}

// Line breaks always begin a grapheme cluster (CR LF included), so the first line ends at the
// first line-break code point.
std::string_view firstLine(std::string_view text) {
    std::size_t end = text.size();
    forEachCodePoint(text, [&](UChar32 c, std::size_t begin, std::size_t) {
        if (!isLineBreak(c))
            return true;
        end = begin;
        return false;
    });
    return text.substr(0, end);
}

std::string withoutForbidden(std::string_view text) {
    std::string kept;
    forEachCodePoint(text, [&](UChar32 c, std::size_t begin, std::size_t end) {
        if (!isForbidden(c))
            kept.append(text.substr(begin, end - begin));
        return true;
    });
    return kept;
}

std::string_view trimmed(std::string_view text) {
    // These start values mean nothing was kept, so blank text fails the test below and gives an
    // empty view. For "  a.b. " the walk ends with first 2 and last 5, giving "a.b": inner dots
    // stay.
    std::size_t first = text.size(), last = 0;
    forEachCodePoint(text, [&](UChar32 c, std::size_t begin, std::size_t end) {
        if (!isTrimmed(c)) {
            first = std::min(first, begin);
            last = end;
        }
        return true;
    });
    return first < last ? text.substr(first, last - first) : std::string_view();
}

} // namespace

DraftNote DraftNote::created(std::string id, std::string text, std::chrono::system_clock::time_point now) {
    DraftNote note;
    note.id = std::move(id);
    note.text = std::move(text);
    note.createdDay = dayString(now);
    return note;
}

std::string_view DraftNote::titleLine(std::string_view text) {
    return firstLine(text);
}

std::string DraftNote::title(std::string_view line) {
    // The cut comes before the filter, so removed characters count towards the ten: "2024/05/06
    // plan" gives "20240506".
    line = line.substr(0, unicode::graphemePrefixLength(line, titleCharacters));
    // Filtering comes before trimming because it can expose a space at the edge, as in "/ a".
    std::string title = unicode::nfc(trimmed(withoutForbidden(line)));
    // Whole graphemes are dropped from the end, so no character is split. One cluster longer than
    // the limit leaves nothing, and the fallback applies.
    while (title.size() > titleBytes)
        title.resize(unicode::lastGraphemeStart(title));
    if (title.empty())
        title = untitled;
    return title;
}

std::string DraftNote::fileNameFor(std::string_view title, std::string_view day) {
    std::string name;
    // The 5 covers "_" and ".txt", as in "plan_20240506.txt".
    name.reserve(title.size() + day.size() + 5);
    name.append(title).append("_").append(day).append(".txt");
    return name;
}

std::string DraftNote::suggestedFileName(std::chrono::system_clock::time_point now) const {
    // A stored day wins over `now`, so the suggested name doesn't change from one day to the next.
    return fileNameFor(title(titleLine(text)), createdDay ? *createdDay : dayString(now));
}

bool DraftNote::validDay(std::string_view day) {
    // Digits alone are checked, not the calendar: "99999999" passes.
    return day.size() == 8 &&
           std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string DraftNote::dayString(std::chrono::system_clock::time_point time) {
    // floor rounds towards the past even before 1970, where plain truncation could move half a
    // second before midnight into the next day.
    return dayString(std::chrono::floor<std::chrono::seconds>(time));
}

std::string DraftNote::dayString(std::chrono::sys_seconds time) {
    std::time_t seconds = time.time_since_epoch().count();
    std::tm parts{};
    // localtime_r alone keeps the zone it saw first; tzset follows a changed TZ.
    ::tzset();
    // A day is 8 digits, so only the years 0000 to 9999 have one (and tm_year + 1900 cannot
    // overflow).
    if (!::localtime_r(&seconds, &parts) || parts.tm_year < -1900 || parts.tm_year > 9999 - 1900)
        throw systemError(EOVERFLOW, "dayString: the time is outside the years 0000 to 9999");
    char day[32];
    std::snprintf(day, sizeof day, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return day;
}

} // namespace mirl
