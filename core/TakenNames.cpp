#include "core/TakenNames.hpp"

#include <algorithm>
#include <charconv>

namespace mirl {

std::string NameKeys::of(std::string_view name) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // NFC leaves ASCII as it is, and full lower-casing of ASCII is plain lower-casing.
        std::string key(name);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    // Names come from the folder, so the memory is bounded by starting over.
    if (known_.size() > 100000)
        known_.clear();
    auto found = known_.find(name);
    if (found == known_.end())
        found = known_.emplace(std::string(name), nameKey(name)).first;
    return found->second;
}

TakenNames::TakenNames(const DraftFileIndex& index, const std::vector<FolderEntry>& entries, NameKeys& keys)
    : keys_(keys) {
    for (const auto& [id, record] : index.notes) {
        claim(record.fileName);
        if (record.previousFileName)
            claim(*record.previousFileName);
    }
    for (const FolderEntry& entry : entries) {
        std::optional<std::string> target = placeholderTarget(entry.name);
        fileAdded(target && target->ends_with(".txt") ? *target : entry.name);
    }
}

int TakenNames::count(const Counts& counts, const std::string& key) {
    auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

void TakenNames::forget(Counts& counts, const std::string& key) {
    auto found = counts.find(key);
    if (found == counts.end())
        return;
    if (--found->second <= 0)
        counts.erase(found);
    firstFree_.clear();
}

void TakenNames::release(std::string_view name) {
    forget(records_, keys_.of(name));
}

void TakenNames::fileRemoved(std::string_view name) {
    forget(files_, keys_.of(name));
}

bool TakenNames::otherRecordUses(const std::string& key, const DraftFileRecord& own,
                                 const std::string& ownKey) {
    int uses = count(records_, key);
    if (uses == 0)
        return false;
    uses -= ownKey == key;
    uses -= own.previousFileName && keys_.of(*own.previousFileName) == key;
    return uses > 0;
}

// The first free suffix for everyone is the same for every note of a stem; a note's own names are
// free for it alone, so its answer is that suffix or one of its own names, whichever is lower.
// The key of "stem_N.txt" is the key of "stem_" followed by "N.txt": nothing composes with "_" and
// no case rule looks past it.
std::string TakenNames::available(const std::string& wanted, const DraftFileRecord* own) {
    std::vector<std::string> ownKeys;
    if (own) {
        ownKeys.push_back(keys_.of(own->fileName));
        if (own->previousFileName)
            ownKeys.push_back(keys_.of(*own->previousFileName));
    }
    auto isOwn = [&](const std::string& key) {
        return std::find(ownKeys.begin(), ownKeys.end(), key) != ownKeys.end();
    };
    auto takenForThisNote = [&](const std::string& key) {
        int others = count(records_, key) - static_cast<int>(std::count(ownKeys.begin(), ownKeys.end(), key));
        return others > 0 || (count(files_, key) > 0 && !isOwn(key));
    };
    if (!takenForThisNote(keys_.of(wanted)))
        return wanted;
    const std::string base = wanted.substr(0, wanted.size() - 4);
    const std::string stemKey = keys_.of(base + "_");
    auto candidateKey = [&](int suffix) { return stemKey + std::to_string(suffix) + ".txt"; };
    auto [slot, added] = firstFree_.try_emplace(stemKey, 2);
    while (claimed(candidateKey(slot->second)))
        ++slot->second;
    int best = slot->second;
    for (const std::string& key : ownKeys) {
        if (!key.starts_with(stemKey) || !key.ends_with(".txt") || key.size() <= stemKey.size() + 4)
            continue;
        std::string_view digits(key.data() + stemKey.size(), key.size() - stemKey.size() - 4);
        int suffix = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), suffix);
        if (error != std::errc() || end != digits.data() + digits.size() || suffix < 2 || suffix >= best ||
            candidateKey(suffix) != key || takenForThisNote(key))
            continue;
        best = suffix;
    }
    return base + "_" + std::to_string(best) + ".txt";
}

} // namespace mirl
