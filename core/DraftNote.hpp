#pragma once

#include "core/DraftFold.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirl {

// One note, shown as one tab. A plain value: copying it copies everything.
struct DraftNote {
    // Upper-case UUID text for notes the store creates; any text that parses as a UUID is accepted.
    std::string id;
    std::string text;
    // The tab was closed; the note is kept and can be reopened.
    bool closed = false;
    // What the note file held when the store last wrote or read it; absent until synced with the
    // current sync folder. Outside edits are recognised against it.
    std::optional<std::string> syncedText;
    // The last text of the note file known to be on another machine too: what the store last took
    // in from the file as written elsewhere, or the first text it wrote there. A version from
    // another machine and this note's text both grew from it, so it is the base their lines merge
    // from. Absent when not known; stored as `true` when it is the synced text.
    std::optional<std::string> sharedText;
    // The page's edit counter, stored as given and only compared for equality.
    std::int64_t generation = 0;
    // yyyyMMdd, 8 ASCII digits.
    std::optional<std::string> createdDay;
    // The note's file in the sync folder, once one is assigned.
    std::optional<std::string> fileName;
    // Absent means the page reported no folds, which differs from an empty list.
    std::optional<std::vector<DraftFold>> folds;
    // The file vanished from the sync folder after the note had been synced.
    std::optional<bool> fileMissing;
    // The note went to the trash, here or on another machine.
    std::optional<bool> deleted;

    bool operator==(const DraftNote&) const = default;

    // A new note with the given id and text, created on the day of `now`.
    static DraftNote created(std::string id, std::string text,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // Not closed, not file-missing, not deleted.
    bool isVisible() const { return !closed && !fileMissing.value_or(false) && !deleted.value_or(false); }

    // The note-file name that the first line and the day call for: up to ten characters of the
    // first line without forbidden or control characters, trimmed, NFC, at most 180 UTF-8 bytes,
    // "未命名" when nothing is left; then "_", the day and ".txt". `now` gives the day when the note
    // has none.
    std::string
    suggestedFileName(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

    // The steps of suggestedFileName, for callers that keep titles between calls: the part of the
    // text the title comes from (its first line), the title of such a line, and the name.
    static std::string_view titleLine(std::string_view text);
    static std::string title(std::string_view line);
    static std::string fileNameFor(std::string_view title, std::string_view day);

    // Whether `day` is a day as the library keeps it: exactly 8 ASCII digits.
    static bool validDay(std::string_view day);

    // The day of `time` as yyyyMMdd in Gregorian digits, in the process's time zone.
    // Throws std::system_error (EOVERFLOW) for a time the C library cannot break down.
    static std::string dayString(std::chrono::system_clock::time_point time);
    // The same for a time given in whole seconds, which reaches further than the clock's own type.
    static std::string dayString(std::chrono::sys_seconds time);
};

} // namespace mirl
