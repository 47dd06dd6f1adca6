#include "tools/Recycling.hpp"
#include "tools/StoreSession.hpp"

namespace zenmirl::store {
namespace {

// "changed", then, only when the pass met them, "folderUnavailable":true and the notes it left
// out, "unavailable":[{"fileName","id","reason"},...] (with "conflictFile":true for a sync engine's
// conflict file of the note's file, which keeps out only that version).
void writeResult(const mirl::SyncResult& result, mirl::JsonWriter& answer) {
    answer.key("changed");
    answer.boolean(result.changed);
    if (result.folderUnavailable) {
        answer.key("folderUnavailable");
        answer.boolean(true);
    }
    if (!result.unavailableNotes.empty()) {
        answer.key("unavailable");
        answer.beginArray();
        for (const mirl::UnavailableNote& note : result.unavailableNotes) {
            answer.beginObject();
            if (note.conflictFile) {
                answer.key("conflictFile");
                answer.boolean(true);
            }
            answer.key("fileName");
            answer.string(note.fileName);
            answer.key("id");
            answer.string(note.id);
            answer.key("reason");
            answer.string(note.reason);
            answer.endObject();
        }
        answer.endArray();
    }
}

void setFolder(StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
    if (!request.contains("folder")) {
        throw RequestError("missing field \"folder\"");
    }
    if (request["folder"].is_null()) {
        session.store.folder.reset();
    } else {
        std::string folder = textField(request, "folder");
        // An empty path would put the notes into whatever folder the tool runs in.
        if (folder.empty()) {
            throw RequestError("folder: an empty path is no folder; give a path or null");
        }
        session.store.folder = std::filesystem::path(std::move(folder));
    }
}

void sync(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    writeResult(session.store.sync(), answer);
}

// The application's pass in two halves: a detached copy syncs while later requests keep changing
// the live store, as typing does during a pass.
mirl::SyncResult beginPass(StoreSession& session) {
    session.pass.reset();
    PendingPass pass{session.store.snapshot(), session.store.library(), false};
    mirl::SyncResult result;
    try {
        result = pass.copy.sync();
    } catch (const std::system_error&) {
        // As in the application: the files written before the failure stay written, so the live
        // store learns of them now.
        if (pass.copy.library() != pass.baseline) {
            session.store.merge(pass.copy.library(), pass.baseline);
        }
        throw;
    }
    pass.changed = result.changed;
    session.pass.emplace(std::move(pass));
    return result;
}

bool finishPass(StoreSession& session) {
    if (!session.pass) {
        throw RequestError("no sync pass was begun, or it failed");
    }
    PendingPass pass = std::move(*session.pass);
    session.pass.reset();
    if (!pass.changed || pass.copy.folder != session.store.folder) {
        return false;
    }
    session.store.merge(pass.copy.library(), pass.baseline);
    return true;
}

void syncBegin(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    writeResult(beginPass(session), answer);
}

void syncFinish(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    const bool merged = finishPass(session);
    answer.key("merged");
    answer.boolean(merged);
}

void syncPass(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    const mirl::SyncResult result = beginPass(session);
    finishPass(session);
    writeResult(result, answer);
}

void trash(StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
    const std::string id = textField(request, "id");
    const std::int64_t generation = integerField(request, "generation");
    std::optional<std::string> expectedName;
    if (mirl::optionalMember(request, "expectedName")) {
        expectedName = textField(request, "expectedName");
    }
    session.store.trash(id, generation, expectedName,
                        session.trash ? recycleInto(*session.trash) : recycleToDesktopTrash());
}

} // namespace

void addSyncRequests(Requests& requests) {
    requests["setFolder"] = {false, setFolder};
    requests["sync"] = {true, sync};
    requests["syncBegin"] = {true, syncBegin};
    requests["syncFinish"] = {true, syncFinish};
    requests["syncPass"] = {true, syncPass};
    requests["trash"] = {true, trash};
}

} // namespace zenmirl::store
