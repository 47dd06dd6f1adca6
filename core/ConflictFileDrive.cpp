#include "core/ConflictFileDrive.hpp"

#include "core/StoreError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace mirl {
namespace fs = std::filesystem;

namespace {

// Checks for exactly `count` ASCII digits, independent of the locale. Callers test this before
// number(), which does no checking of its own.
bool digits(std::string_view text, std::size_t count) {
    return text.size() == count &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view text) {
    int value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Month lengths are not considered: 31 February passes, while month 13 or day 0 does not.
bool plausibleDay(int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// YYYYMMDD
bool compactDay(std::string_view text) {
    return digits(text, 8) && plausibleDay(number(text.substr(4, 2)), number(text.substr(6, 2)));
}

// YYYY-MM-DD
bool dashedDay(std::string_view text) {
    return text.size() == 10 && digits(text.substr(0, 4), 4) && text[4] == '-' &&
           digits(text.substr(5, 2), 2) && text[7] == '-' && digits(text.substr(8, 2), 2) &&
           plausibleDay(number(text.substr(5, 2)), number(text.substr(8, 2)));
}

// HHMMSS
bool compactTime(std::string_view text) {
    return digits(text, 6) && number(text.substr(0, 2)) < 24 && number(text.substr(2, 2)) < 60 &&
           number(text.substr(4, 2)) < 60;
}

// Syncthing's short device ID: the first 7 characters of the base32 device ID.
bool shortDeviceID(std::string_view text) {
    return text.size() == 7 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
           });
}

// Shortens `text` only on a match, so after false the caller still holds the whole view.
bool removeSuffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) {
        return false;
    }
    text.remove_suffix(suffix.size());
    return true;
}

// STEM.sync-conflict-YYYYMMDD-HHMMSS-DEVICE: the 29 characters after STEM.
std::optional<std::string_view> syncthingStem(std::string_view stem) {
    constexpr std::string_view marker = ".sync-conflict-";
    // Day, dash, time, dash and device make 23 characters. With the 15 of the marker that is 38,
    // so a stem needs at least 39 to leave a name in front; the check also keeps the subtractions
    // below from wrapping.
    constexpr std::size_t tail = 8 + 1 + 6 + 1 + 7;
    if (stem.size() <= marker.size() + tail) {
        return std::nullopt;
    }
    std::string_view rest = stem.substr(stem.size() - tail);
    if (stem.substr(stem.size() - tail - marker.size(), marker.size()) != marker ||
        !compactDay(rest.substr(0, 8)) || rest[8] != '-' || !compactTime(rest.substr(9, 6)) ||
        rest[15] != '-' || !shortDeviceID(rest.substr(16))) {
        return std::nullopt;
    }
    return stem.substr(0, stem.size() - tail - marker.size());
}

// STEM_conflict-YYYYMMDD-HHMMSS
std::optional<std::string_view> ownCloudStem(std::string_view stem) {
    constexpr std::string_view marker = "_conflict-";
    // 15 characters here and 10 in the marker, so the shortest accepted stem has 26.
    constexpr std::size_t tail = 8 + 1 + 6;
    if (stem.size() <= marker.size() + tail) {
        return std::nullopt;
    }
    std::string_view rest = stem.substr(stem.size() - tail);
    if (stem.substr(stem.size() - tail - marker.size(), marker.size()) != marker ||
        !compactDay(rest.substr(0, 8)) || rest[8] != '-' || !compactTime(rest.substr(9))) {
        return std::nullopt;
    }
    return stem.substr(0, stem.size() - tail - marker.size());
}

// STEM (conflicted copy [USER ]YYYY-MM-DD HHMMSS) and STEM (OWNER conflicted copy YYYY-MM-DD[ (N)]).
std::optional<std::string_view> copyStem(std::string_view stem) {
    // Works from the end inwards, because the owner or user name in the middle is free text:
    // closing bracket, then time or counter, then day, then the opening bracket and the wording.
    if (!removeSuffix(stem, ")")) {
        return std::nullopt;
    }
    bool withTime = false;
    if (stem.size() > 7 && stem[stem.size() - 7] == ' ' && compactTime(stem.substr(stem.size() - 6))) {
        stem.remove_suffix(7);
        withTime = true;
    } else if (stem.ends_with(")")) {
        const std::size_t open = stem.rfind(" (");
        if (open == std::string_view::npos) {
            return std::nullopt;
        }
        // Drops the two opening characters and the closing bracket: for " (12)" the length is 5 -
        // 3 = 2, leaving "12".
        std::string_view counter = stem.substr(open + 2, stem.size() - open - 3);
        if (counter.empty() || !digits(counter, counter.size())) {
            return std::nullopt;
        }
        stem = stem.substr(0, open);
    }
    if (stem.size() < 10 || !dashedDay(stem.substr(stem.size() - 10))) {
        return std::nullopt;
    }
    stem.remove_suffix(10);
    // The last " (" is taken, so brackets in the note's own name stay in it: "a (b) (Ann
    // conflicted copy 2024-01-02)" gives "a (b)".
    const std::size_t open = stem.rfind(" (");
    if (open == std::string_view::npos || open == 0) {
        return std::nullopt;
    }
    const std::string_view inside = stem.substr(open + 2);
    constexpr std::string_view marker = "conflicted copy ";
    if (inside.starts_with(marker)) {
        // Nextcloud's own form has a time; a user name may sit between the marker and the day.
        const std::string_view user = inside.substr(marker.size());
        // `user` is empty or ends in the space before the day, as in "ann ". Text run directly
        // into the day is refused.
        if (!withTime || (!user.empty() && !user.ends_with(' '))) {
            return std::nullopt;
        }
    } else {
        // Dropbox: the owner's words end in the marker, and the day has no time.
        if (withTime || !inside.ends_with(" " + std::string(marker)) ||
            inside.find_first_of("()") != std::string_view::npos) {
            return std::nullopt;
        }
    }
    return stem.substr(0, open);
}

// 64-bit FNV-1a, where unsigned overflow is the intended arithmetic. Bytes are taken as unsigned
// char so that the result doesn't depend on the signedness of char. It tells contents apart but is
// no cryptographic hash.
std::string digestOf(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    // 16 hex digits, zero-padded, and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

std::optional<std::string> conflictFileOriginal(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension, so ".name" is all stem.
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
    const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
    // The order doesn't matter, since no stem fits two forms: one ends in a bracket, and the
    // seventh character from the end is a dash in one of the others and part of the device in the
    // other.
    for (auto recognise : {syncthingStem, ownCloudStem, copyStem}) {
        std::optional<std::string_view> original = recognise(stem);
        if (original && !original->empty() && *original != ".") {
            return std::string(*original) + std::string(extension);
        }
    }
    return std::nullopt;
}

// `files` must not be null, as it is used unchecked; `recycle` may be empty.
ConflictFileDrive::ConflictFileDrive(std::shared_ptr<FileSystem> files,
                                     std::function<void(const fs::path&)> recycle)
    : files_(std::move(files)), recycle_(std::move(recycle)) {}

void ConflictFileDrive::folderListed(const fs::path& folder, const std::vector<FolderEntry>& entries) {
    listedFolder_ = folder;
    listed_.clear();
    for (const FolderEntry& entry : entries) {
        if (entry.kind != EntryKind::file) {
            continue;
        }
        if (std::optional<std::string> original = conflictFileOriginal(entry.name)) {
            // Equal keys keep their insertion order in a multimap, which gives the versions of one
            // file a stable order.
            listed_.emplace(std::move(*original), entry.name);
        }
    }
}

std::vector<CloudDrive::Version> ConflictFileDrive::unresolvedConflictVersions(const fs::path& file) {
    const fs::path folder = file.parent_path();
    // Another folder replaces the index. For the same folder the old listing is used again, so a
    // conflict file that arrives later shows up only after the next folderListed().
    if (folder != listedFolder_) {
        folderListed(folder, files_->listFolder(folder));
    }
    std::vector<Version> versions;
    auto [first, last] = listed_.equal_range(file.filename().string());
    for (auto it = first; it != last; ++it) {
        const fs::path location = folder / it->second;
        try {
            // Each query reads the whole file again, so changed bytes under an unchanged name give
            // a new identifier.
            versions.push_back({it->second + ":" + digestOf(files_->readFile(location)), location});
        } catch (const std::system_error&) {
            // Gone since the listing, or unreadable: nothing to take in from it now.
        }
    }
    return versions;
}

std::string ConflictFileDrive::read(const Version& version) {
    return files_->readFile(version.location);
}

bool ConflictFileDrive::setAside(const fs::path& file, std::string_view text) {
    if (!recycle_) {
        return false;
    }
    const std::string stem = file.stem().string();
    fs::path aside;
    for (int attempt = 1;; ++attempt) {
        aside = file.parent_path() /
                (stem + (attempt == 1 ? " (合并前)" : " (合并前 " + std::to_string(attempt) + ")") + ".txt");
        if (!files_->exists(aside, LinkRule::follow)) {
            break;
        }
    }
    try {
        files_->replaceFile(aside, text);
    } catch (const std::system_error&) {
        return false;
    }
    try {
        recycle_(aside);
    } catch (const std::system_error&) {
    }
    return true;
}

void ConflictFileDrive::resolve(const Version& version) {
    // The index entry stays behind after recycling; a later query fails to read the missing file
    // and leaves it out.
    if (!recycle_ || !files_->exists(version.location)) {
        return;
    }
    recycle_(version.location);
}

} // namespace mirl
