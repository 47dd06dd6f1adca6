#pragma once

#include "core/CloudDrive.hpp"
#include "core/DraftNote.hpp"
#include "core/DraftStore.hpp"
#include "core/SyncFolderView.hpp"
#include "core/SyncIndexFile.hpp"
#include "core/SyncLibraryEdit.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The conflict versions that a sync engine kept of the folder's files, as one pass takes them in.
// Private to the store's sync code.
namespace mirl::sync {

class ConflictIntake {
public:
    ConflictIntake(CloudDrive& cloud, const std::filesystem::path& folder,
                   const std::filesystem::path& indexURL, PassIndex& index, FolderView& view,
                   LibraryEdit& notes, const std::function<DraftNote(std::string)>& makeNote,
                   std::vector<UnavailableNote>& unavailable)
        : cloud_(cloud), folder_(folder), indexURL_(indexURL), index_(index), view_(view), notes_(notes),
          makeNote_(makeNote), unavailable_(unavailable) {}

    // Merges the conflicting versions of the index into the pass's records; they are resolved once
    // the index is saved (resolveIndexVersions()). A version that does not decode, or holds a
    // record that is not valid, is left as it is and named: a sync engine's conflict file of the
    // index stays until the user moves it, and every pass until then would end at it.
    void takeInIndexVersions();

    // The records the versions of the index held are in the saved index now.
    void resolveIndexVersions();

    // Takes in each conflict version of the note file once. A version whose edits merge line by
    // line with the note's text, from `base` (the text the note and the version both grew from, as
    // the note knew it before the pass), becomes part of the note, and goes to the trash when the
    // version is resolved; a version whose text a note already holds makes no note; any other
    // becomes a note of its own whose id follows from the version, so that machines that meet the
    // same version make the same note. A version taken in by an earlier pass is in the stored
    // library by now and is resolved. A version that cannot be read as text is left as it is and
    // named; the note syncs on. Returns whether the note keeps its name for now: a version this
    // pass took in lives only in this pass's library until a later pass has resolved it, and one
    // that cannot be read yet stays beside the note it belongs to.
    bool takeInNoteVersions(std::size_t position, const std::string& name,
                            const std::optional<std::string>& base);

    // Whether the note file has a conflict version that no pass took in yet: the file may then
    // hold another machine's version that did not grow from the note's synced text.
    bool hasNewNoteVersions(std::size_t position, const std::string& name);

    // The note's file came back under `former`, a name the note had before another machine renamed
    // it: the engine restores a file that one machine changed while the other renamed it away, so
    // it holds an edit made without the rename. Its text is taken in as a version of the note is (a
    // note named after it, unless the note holds that text), and once a later pass finds that in
    // the stored library, the file is resolved: the drive moves it out of the folder. Returns
    // whether the note keeps the former name for now.
    bool takeInFormerFile(std::size_t position, const std::string& name, const std::string& former,
                          const std::optional<std::string>& base);

    // Whether the pass met any version, of the index or of a note file.
    bool metAny() const { return !indexVersions_.empty() || versionsMet_ != 0; }

private:
    // A version that stays unresolved is met again by the next pass; its content is safe.
    void resolve(const CloudDrive::Version& version);
    void unusableIndexVersion(const CloudDrive::Version& version, std::string reason);
    // Conflict versions are few, so their notes are looked for one by one.
    bool hasNote(std::string_view id) const;
    bool anyNoteHolds(std::string_view text) const;
    std::string versionKey(std::size_t position, const CloudDrive::Version& version) const;
    bool imported(const std::string& key) const;
    // Whether the version's edits became part of the note at `position`.
    bool mergedIntoNote(std::size_t position, const std::string& name, const std::optional<std::string>& base,
                        const std::string& text);

    CloudDrive& cloud_;
    const std::filesystem::path& folder_;
    const std::filesystem::path& indexURL_;
    PassIndex& index_;
    FolderView& view_;
    LibraryEdit& notes_;
    const std::function<DraftNote(std::string)>& makeNote_;
    std::vector<UnavailableNote>& unavailable_;
    std::vector<CloudDrive::Version> indexVersions_;
    std::size_t versionsMet_ = 0;
    // The note whose file's text this pass set aside before a version merged into it.
    std::optional<std::size_t> setAsideFor_;
};

} // namespace mirl::sync
