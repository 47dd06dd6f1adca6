#pragma once

#include "core/DraftFileIndex.hpp"
#include "core/DraftLibrary.hpp"
#include "core/FileSystem.hpp"
#include "core/TakenNames.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What a store keeps between its sync passes, so that a pass over a folder in which nothing
// changed reads no file. Private to the store, like DraftFileIndex.hpp.
namespace mirl {

// Each note file's stamp when the store last read it, with a hash of what it held; the index as
// last read; name keys and titles. A stamp is trusted the way git trusts its index: a file whose
// last change is not clearly older than the moment its stamp was taken may change again within
// the same tick of the file system's clock with the same stamp, so such a file is read anyway.
// The margin covers file systems that keep whole seconds (or two, as FAT does).
class SyncCache {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::seconds racyMargin{2};

    // Held by a pass for its whole run: a store and its detached copies share one cache.
    std::mutex mutex;
    NameKeys keys;
    // The writer named in the stamps of the index records this store and its copies change: drawn
    // once per store, so that two stores never share it.
    const std::string writer = drawWriter();

    // Starts over when the folder is not the one the cache knows.
    void useFolder(const std::filesystem::path& folder);

    // The hash of the file's bytes when it had this stamp, if that is known and trusted.
    std::optional<std::uint64_t> knownContent(const std::string& name,
                                              const std::optional<FileStamp>& stamp) const;
    // The file had `bytes` when it had `stamp`, listed at `listedAt`.
    void remember(const std::string& name, const std::optional<FileStamp>& stamp, std::string_view bytes,
                  Clock::time_point listedAt);
    void forget(const std::string& name) { files_.erase(name); }

    // Whether a note file found emptied was found so, with this same stamp, by the look before:
    // an editor that saves in place empties the file and then writes, and a pass between the two
    // must not take the empty file for the user's edit. Remembers this look for the next.
    bool emptiedAndSettled(const std::string& name, const FileStamp& stamp);

    // The index as decoded when the file had this stamp, and whether its bytes were the store's own
    // encoding of it; only valid indexes are kept. A pass takes it (the cache then holds none) and
    // gives it back when it leaves the file as it found it, so that a failed pass leaves nothing.
    struct KnownIndex {
        DraftFileIndex index;
        bool canonical = false;
    };
    std::optional<KnownIndex> takeIndex(const std::optional<FileStamp>& stamp);
    void rememberIndex(const std::optional<FileStamp>& stamp, KnownIndex known, Clock::time_point listedAt);
    void forgetIndex() { index_.reset(); }

    // DraftNote::title of a first line.
    std::string title(std::string_view line);

    // The last pass that left the folder and the library exactly as it met them: the listing it
    // started from and a digest of the library it met. A pass is a function of those two (and of
    // the conflict versions, which a drive whose versions show in the listing keeps inside it), so
    // a pass that meets both again would do nothing either. Kept only when every entry's stamp was
    // trusted at that listing: an entry whose stamp may hide a change is no proof of anything.
    bool settled(const std::vector<FolderEntry>& entries, std::uint64_t library) const;
    void rememberSettled(std::vector<FolderEntry> entries, std::uint64_t library, Clock::time_point listedAt);
    void forgetSettled() { settled_.reset(); }

    // Every field of the library that a pass reads, in order.
    static std::uint64_t digest(const DraftLibrary& library);

    static std::uint64_t hash(std::string_view bytes, std::uint64_t seed = 0);

private:
    static std::string drawWriter();
    static bool trusted(const std::optional<FileStamp>& stamp, Clock::time_point listedAt);

    struct KnownFile {
        FileStamp stamp;
        std::uint64_t hash = 0;
    };
    std::optional<std::filesystem::path> folder_;
    std::unordered_map<std::string, KnownFile> files_;
    std::unordered_map<std::string, FileStamp> emptied_;
    std::optional<std::pair<FileStamp, KnownIndex>> index_;
    struct Settled {
        std::vector<FolderEntry> entries;
        std::uint64_t library = 0;
    };
    std::optional<Settled> settled_;
    TextMap<std::string> titles_;
};

} // namespace mirl
