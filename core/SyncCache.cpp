#include "core/SyncCache.hpp"

#include "core/DraftNote.hpp"
#include "core/Uuid.hpp"

#include <algorithm>
#include <cstring>

namespace mirl {

namespace {

// Long first lines are rare and cost no more to look at than to store.
constexpr std::size_t longestKeptLine = 256;
constexpr std::size_t mostKeptTitles = 100000;

constexpr std::uint64_t k0 = 0xa0761d6478bd642full;
constexpr std::uint64_t k1 = 0xe7037ed1a0b428dbull;
constexpr std::uint64_t k2 = 0x8ebc6af09c88c6e3ull;

// The 128-bit product folded to 64 bits: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t word(const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Up to 8 bytes as one word, with the count in the top byte so that trailing zeros count.
std::uint64_t shortWord(const char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, count);
    return value ^ (static_cast<std::uint64_t>(count) << 56);
}

// Folds one more value into a running digest; the order of values matters.
void feed(std::uint64_t& digest, std::uint64_t value) {
    digest = mix(digest ^ value, k1) + value;
}

void feed(std::uint64_t& digest, const std::optional<std::string>& text) {
    feed(digest, text ? SyncCache::hash(*text) : 0);
    feed(digest, text.has_value());
}

void feed(std::uint64_t& digest, const std::optional<bool>& flag) {
    feed(digest, flag ? (*flag ? 2 : 1) : 0);
}

} // namespace

std::string SyncCache::drawWriter() {
    std::string drawn;
    for (char c : newUUID()) {
        if (c != '-' && drawn.size() < 12) {
            drawn.push_back(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
        }
    }
    return drawn;
}

void SyncCache::useFolder(const std::filesystem::path& folder) {
    if (folder_ == folder)
        return;
    folder_ = folder;
    files_.clear();
    emptied_.clear();
    index_.reset();
    settled_.reset();
}

bool SyncCache::emptiedAndSettled(const std::string& name, const FileStamp& stamp) {
    auto [found, added] = emptied_.try_emplace(name, stamp);
    if (!added && sameVersion(found->second, stamp)) {
        emptied_.erase(found);
        return true;
    }
    found->second = stamp;
    return false;
}

bool SyncCache::trusted(const std::optional<FileStamp>& stamp, Clock::time_point listedAt) {
    if (!stamp)
        return false;
    const std::int64_t lastChange = std::max(stamp->modifiedNanoseconds, stamp->changedNanoseconds);
    const auto listed = std::chrono::duration_cast<std::chrono::nanoseconds>(listedAt.time_since_epoch());
    return lastChange < listed.count() - std::chrono::nanoseconds(racyMargin).count();
}

std::optional<std::uint64_t> SyncCache::knownContent(const std::string& name,
                                                     const std::optional<FileStamp>& stamp) const {
    auto found = files_.find(name);
    if (!stamp || found == files_.end() || found->second.stamp != *stamp)
        return std::nullopt;
    return found->second.hash;
}

void SyncCache::remember(const std::string& name, const std::optional<FileStamp>& stamp,
                         std::string_view bytes, Clock::time_point listedAt) {
    if (!trusted(stamp, listedAt)) {
        files_.erase(name);
        return;
    }
    files_[name] = KnownFile{*stamp, hash(bytes)};
}

std::optional<SyncCache::KnownIndex> SyncCache::takeIndex(const std::optional<FileStamp>& stamp) {
    std::optional<KnownIndex> taken;
    if (stamp && index_ && index_->first == *stamp)
        taken = std::move(index_->second);
    index_.reset();
    return taken;
}

void SyncCache::rememberIndex(const std::optional<FileStamp>& stamp, KnownIndex known,
                              Clock::time_point listedAt) {
    if (!trusted(stamp, listedAt)) {
        index_.reset();
        return;
    }
    index_.emplace(*stamp, std::move(known));
}

std::string SyncCache::title(std::string_view line) {
    if (line.size() > longestKeptLine)
        return DraftNote::title(line);
    if (titles_.size() > mostKeptTitles)
        titles_.clear();
    auto found = titles_.find(line);
    if (found == titles_.end())
        found = titles_.emplace(std::string(line), DraftNote::title(line)).first;
    return found->second;
}

// Two words at a time, each pair folded in with one wide multiply (after the wyhash family), in
// four lanes that do not wait on each other: several gigabytes a second, where a pass hashes every
// note's text.
std::uint64_t SyncCache::hash(std::string_view bytes, std::uint64_t seed) {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t state = seed ^ k0 ^ mix(bytes.size() ^ k2, k1);
    if (left > 64) {
        std::uint64_t lanes[4] = {state, state ^ k1, state ^ k2, state ^ k0 ^ k1};
        while (left > 64) {
            for (int lane = 0; lane < 4; ++lane)
                lanes[lane] =
                    mix(word(at + 16 * lane) ^ k1, word(at + 16 * lane + 8) ^ lanes[lane]) + lanes[lane];
            at += 64;
            left -= 64;
        }
        state = mix(lanes[0] ^ k2, lanes[1] ^ k0) ^ mix(lanes[2] ^ k1, lanes[3] ^ k2);
    }
    while (left > 16) {
        state = mix(word(at) ^ k1, word(at + 8) ^ state) + state;
        at += 16;
        left -= 16;
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (left > 8) {
        a = word(at);
        b = shortWord(at + 8, left - 8);
    } else {
        a = shortWord(at, left);
    }
    return mix(mix(a ^ k1, b ^ state) ^ k0, k2 ^ bytes.size());
}

std::uint64_t SyncCache::digest(const DraftLibrary& library) {
    std::uint64_t digest = k2;
    feed(digest, library.notes.size());
    for (const DraftNote& note : library.notes) {
        feed(digest, hash(note.id));
        // The synced text is mostly the text itself, which then need not be hashed twice.
        const bool synced = note.syncedText && *note.syncedText == note.text;
        feed(digest, hash(note.text));
        feed(digest, synced ? 1 : 0);
        if (!synced)
            feed(digest, note.syncedText);
        feed(digest, note.createdDay);
        feed(digest, note.fileName);
        feed(digest, note.fileMissing);
        feed(digest, note.deleted);
    }
    feed(digest, hash(library.activeID));
    feed(digest, library.importedVersions.size());
    for (const std::string& key : library.importedVersions)
        feed(digest, hash(key));
    feed(digest, library.syncedFolder);
    feed(digest, library.syncedFolderIdentity);
    return digest;
}

bool SyncCache::settled(const std::vector<FolderEntry>& entries, std::uint64_t library) const {
    return settled_ && settled_->library == library && settled_->entries == entries;
}

void SyncCache::rememberSettled(std::vector<FolderEntry> entries, std::uint64_t library,
                                Clock::time_point listedAt) {
    settled_.reset();
    // A link's target and anything but a file or a folder may change without a stamp to show it.
    for (const FolderEntry& entry : entries)
        if ((entry.kind != EntryKind::file && entry.kind != EntryKind::folder) ||
            !trusted(entry.stamp, listedAt))
            return;
    settled_ = Settled{std::move(entries), library};
}

} // namespace mirl
