#pragma once

#include "core/DraftStore.hpp"

#include <exception>
#include <filesystem>
#include <string>

// What the page says about a sync pass, in its own voice. A cause that goes away by itself gets the
// notice that says it will be retried; a cause that stays until the user acts names the file and
// says what to do.
namespace zenmirl {

// Where on the paper another sync folder is chosen, as a notice names it: the paper has no menu bar.
inline constexpr const char* folderChoiceOnThePaper = "「更多」菜单（⋯）或设置里的「选择同步文件夹…」";

// The notice for a pass on `folder` that threw `error`.
std::string syncFailureNotice(const std::exception& error, const std::filesystem::path& folder);

// The notice for a pass on `folder` that finished with `result`; empty when there is nothing to say.
std::string syncResultNotice(const mirl::SyncResult& result, const std::filesystem::path& folder);

// When a pass made a note that was not there before the active one (a copy that keeps the text
// typed here beside a version made elsewhere), the notice naming both notes; otherwise empty.
std::string activeCopyNotice(const mirl::DraftLibrary& before, const mirl::DraftLibrary& after);

// When a pass found that the file of a note that was shown went away, the notice naming it and the
// way back; otherwise empty.
std::string missingNoteNotice(const mirl::DraftLibrary& before, const mirl::DraftLibrary& after);

// When a pass brought back a note deleted here because another machine had changed it, the notice
// naming it; otherwise empty.
std::string restoredNoteNotice(const mirl::DraftLibrary& before, const mirl::DraftLibrary& after);

} // namespace zenmirl
