#include "Zenmirl/storage/SyncNotices.hpp"

#include "core/StoreError.hpp"
#include "core/Unicode.hpp"

#include <algorithm>
#include <functional>

namespace zenmirl {

namespace {

const std::string retriedNotice = std::string("已保存在本机；同步文件夹暂不可用，将自动重试。也可用") +
                                  folderChoiceOnThePaper + "换一个目录。";

// The sync folder as the user named it.
std::string folderName(const std::filesystem::path& folder) {
    // A path that ends in a separator has an empty filename, so "/a/Notes/" is shown whole while
    // "/a/Notes" is shown as "Notes".
    const std::string name = folder.filename().string();
    return "「" + (name.empty() ? folder.string() : name) + "」";
}

// The first note with the id, or null. The pointer points into the library's own notes, so it must
// not outlive them.
const mirl::DraftNote* noteWithID(const mirl::DraftLibrary& library, const std::string& id) {
    auto found = std::find_if(library.notes.begin(), library.notes.end(),
                              [&](const mirl::DraftNote& note) { return note.id == id; });
    return found == library.notes.end() ? nullptr : &*found;
}

// A note as its tab names it: the first line, shortened.
std::string title(const mirl::DraftNote& note) {
    std::string_view line = note.text;
    // Without a line break, find gives npos and the whole text is the line. A text that starts
    // with a line break counts as untitled, whatever follows.
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, mirl::unicode::graphemePrefixLength(line, 20));
    return "「" + (line.empty() ? std::string("未命名") : std::string(line)) + "」";
}

} // namespace

std::string syncFailureNotice(const std::exception& error, const std::filesystem::path& folder) {
    if (const auto* blocked = dynamic_cast<const mirl::RenameBlocked*>(&error)) {
        return "同步已暂停：同步文件夹" + folderName(folder) + "里「" + blocked->from + "」和「" +
               blocked->to +
               "」同时存在，改名无法完成。请在文件管理器中比较这两个文件，把不需要的那个移到回收站。";
    }
    const auto* failure = dynamic_cast<const std::system_error*>(&error);
    // Only these errors blame the index file; any other exception, of whatever type, falls through
    // to the retry notice.
    if (failure && (failure->code() == mirl::StoreError::fileReadCorruptFile ||
                    failure->code().category() == mirl::decodeCategory())) {
        return "同步已暂停：同步文件夹" + folderName(folder) +
               "里的索引文件 .zenmirl-index.json "
               "已损坏。文档都保存在本机；请在文件管理器中把这个文件移到回收站，"
               "下一次同步会重建它，或用" +
               folderChoiceOnThePaper + "换一个目录。";
    }
    return retriedNotice;
}

std::string syncResultNotice(const mirl::SyncResult& result, const std::filesystem::path& folder) {
    if (result.folderUnavailable) {
        return "同步已暂停：同步文件夹" + folderName(folder) +
               "不见了，可能被移动、改名、删除或尚未挂载。文档都保存在本机；文件夹回来后会自动继续，"
               "也可用" +
               folderChoiceOnThePaper + "换一个目录。";
    }
    // A note file that cannot be used keeps its whole note out, so it is said before a conflict
    // file, which keeps out only one version of a note that syncs on.
    const auto& unavailable = result.unavailableNotes;
    const auto isConflictFile = [](const mirl::UnavailableNote& entry) { return entry.conflictFile; };
    const auto noteFiles = static_cast<std::size_t>(
        std::count_if(unavailable.begin(), unavailable.end(), std::not_fn(isConflictFile)));
    const std::size_t count = noteFiles > 0 ? noteFiles : unavailable.size();
    if (count == 0) {
        return {};
    }
    const auto first =
        std::find_if(unavailable.begin(), unavailable.end(), [&](const mirl::UnavailableNote& entry) {
            return isConflictFile(entry) == (noteFiles == 0);
        });
    const std::string files =
        "「" + first->fileName + "」" + (count > 1 ? "等 " + std::to_string(count) + " 个文件" : "");
    if (noteFiles == 0) {
        return "同步文件夹" + folderName(folder) + "里的冲突文件" + files +
               "（同步软件留下的另一版本）无法读取，可能不是 UTF-8 编码或内容不完整：已原样保留，没有并入；"
               "文档和索引照常同步。请在文件管理器中把它移走，或用文本编辑器把它另存为 UTF-8。";
    }
    if (first->nameRefused) {
        return "同步文件夹" + folderName(folder) + "所在的文件系统不接受文件名" + files +
               "，无法建立这些文件，这些文档暂不同步，其余文档照常同步。请改一改它的第一行（标题），"
               "或换一个同步文件夹。";
    }
    return "同步文件夹" + folderName(folder) + "里的" + files +
           "无法作为文本读取（可能不是 UTF-8 编码，或不是普通文件），这些文档暂不同步，其余文档照常同步。"
           "请用文本编辑器把它另存为 UTF-8，或在文件管理器中把它移走。";
}

std::string activeCopyNotice(const mirl::DraftLibrary& before, const mirl::DraftLibrary& after) {
    const mirl::DraftNote* copy = noteWithID(after, after.activeID);
    const mirl::DraftNote* original = noteWithID(after, before.activeID);
    // An active note that was already there before the merge is no copy, so an unchanged selection
    // ends here. The original is looked up in the merged library because its state after the merge
    // picks the wording.
    if (!copy || !original || noteWithID(before, after.activeID)) {
        return {};
    }
    if (!original->isVisible()) {
        return title(*original) + "已在别处删除，或它的文件已不在同步文件夹中；你刚才的文字保存在新标签" +
               title(*copy) + "里。";
    }
    return title(*original) + "在别处也改过了：你在这里写的文字现在在新标签" + title(*copy) +
           "里，另一版本留在" + title(*original) + "中。两份都已保存，请比较后删掉不需要的那份。";
}

std::string missingNoteNotice(const mirl::DraftLibrary& before, const mirl::DraftLibrary& after) {
    for (const mirl::DraftNote& note : after.notes) {
        const mirl::DraftNote* shown = noteWithID(before, note.id);
        // An absent flag counts as false. The note must have been visible before the merge, and
        // only the first match is named, even if several files went away.
        if (note.fileMissing.value_or(false) && !note.deleted.value_or(false) && shown &&
            shown->isVisible()) {
            return title(note) + "的文件已不在同步文件夹中，它的标签已收起。在菜单中选择「恢复最近关闭的标签"
                                 "」，可以把它作为本机文档找回。";
        }
    }
    return {};
}

std::string restoredNoteNotice(const mirl::DraftLibrary& before, const mirl::DraftLibrary& after) {
    for (const mirl::DraftNote& note : after.notes) {
        const mirl::DraftNote* was = noteWithID(before, note.id);
        if (note.isVisible() && was && was->deleted.value_or(false)) {
            return title(note) + "在别处改过了，这里的删除没有生效：它已回到标签里，里面是另一处改过的文字。"
                                 "如果仍不需要，可以再删除一次。";
        }
    }
    return {};
}

} // namespace zenmirl
