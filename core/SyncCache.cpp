#include "core/SyncCache.hpp"

#include "core/DraftNote.hpp"

#include <algorithm>

namespace mirl {

namespace {

// Long first lines are rare and cost no more to look at than to store.
constexpr std::size_t longestKeptLine = 256;
constexpr std::size_t mostKeptTitles = 100000;

} // namespace

void SyncCache::useFolder(const std::filesystem::path& folder) {
    if (folder_ == folder)
        return;
    folder_ = folder;
    files_.clear();
    index_.reset();
}

bool SyncCache::trusted(const std::optional<FileStamp>& stamp, Clock::time_point listedAt) {
    if (!stamp)
        return false;
    const std::int64_t lastChange = std::max(stamp->modifiedNanoseconds, stamp->changedNanoseconds);
    const auto listed = std::chrono::duration_cast<std::chrono::nanoseconds>(listedAt.time_since_epoch());
    return lastChange < listed.count() - std::chrono::nanoseconds(racyMargin).count();
}

std::optional<std::size_t> SyncCache::knownContent(const std::string& name,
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

const SyncCache::KnownIndex* SyncCache::knownIndex(const std::optional<FileStamp>& stamp) const {
    if (!stamp || !index_ || index_->first != *stamp)
        return nullptr;
    return &index_->second;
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

} // namespace mirl
