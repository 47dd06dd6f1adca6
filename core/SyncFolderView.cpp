#include "core/SyncFolderView.hpp"

#include <algorithm>

namespace mirl::sync {
namespace fs = std::filesystem;

std::string reasonFor(const std::system_error& error) {
    if (error.code() == std::errc::illegal_byte_sequence) {
        return "is not UTF-8 text";
    }
    if (error.code() == std::errc::is_a_directory) {
        return "is a folder, not a text file";
    }
    if (error.code() == std::errc::invalid_argument) {
        return "is not a regular file (a pipe, socket or device)";
    }
    if (error.code() == std::errc::permission_denied) {
        return "cannot be read: permission denied";
    }
    return "cannot be read: " + error.code().message();
}

bool refusesName(const std::system_error& error) {
    const std::error_code code = error.code();
    return code == std::errc::invalid_argument || code == std::errc::operation_not_permitted ||
           code == std::errc::illegal_byte_sequence || code == std::errc::filename_too_long;
}

std::string readNote(const fs::path& folder, const std::string& name, FileSystem& files) {
    try {
        return readText(folder / name, files);
    } catch (const std::system_error& error) {
        throw NoteFileProblem{name, reasonFor(error)};
    }
}

const FolderEntry* entryNamed(const std::vector<FolderEntry>& entries, std::string_view name) {
    auto found = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const FolderEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != entries.end() && found->name == name ? &*found : nullptr;
}

const FolderEntry* FolderView::entry(const std::string& name) const {
    if (!changed_.empty()) {
        if (auto changed = changed_.find(name); changed != changed_.end()) {
            return changed->second ? &*changed->second : nullptr;
        }
    }
    return entryNamed(entries_, name);
}

void FolderView::fileWritten(const std::string& name) {
    if (!entry(name)) {
        taken_->fileAdded(name);
    }
    changed_[name] = FolderEntry{name, EntryKind::file, std::nullopt, std::nullopt};
    cache_.forget(name);
}

void FolderView::fileMoved(const std::string& from, const std::string& to) {
    if (entry(from)) {
        taken_->fileRemoved(from);
    }
    changed_[from].reset();
    cache_.forget(from);
    fileWritten(to);
}

} // namespace mirl::sync
