#include "tools/Recycling.hpp"
#include "tools/StoreSession.hpp"

namespace zenmirl::store {
namespace {

void setFolder(StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
    if (!request.contains("folder")) {
        throw RequestError("missing field \"folder\"");
    }
    if (request["folder"].is_null()) {
        session.store.folder.reset();
    } else {
        session.store.folder = std::filesystem::path(textField(request, "folder"));
    }
}

void sync(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    const bool changed = session.store.sync();
    answer.key("changed");
    answer.boolean(changed);
}

// The application's pass in two halves: a detached copy syncs while later requests keep changing
// the live store, as typing does during a pass.
bool beginPass(StoreSession& session) {
    session.pass.reset();
    PendingPass pass{session.store.snapshot(), session.store.library(), false};
    try {
        pass.changed = pass.copy.sync();
    } catch (const std::system_error&) {
        // As in the application: the files written before the failure stay written, so the live
        // store learns of them now.
        if (pass.copy.library() != pass.baseline) {
            session.store.merge(pass.copy.library(), pass.baseline);
        }
        throw;
    }
    const bool changed = pass.changed;
    session.pass.emplace(std::move(pass));
    return changed;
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
    const bool changed = beginPass(session);
    answer.key("changed");
    answer.boolean(changed);
}

void syncFinish(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    const bool merged = finishPass(session);
    answer.key("merged");
    answer.boolean(merged);
}

void syncPass(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    const bool changed = beginPass(session);
    finishPass(session);
    answer.key("changed");
    answer.boolean(changed);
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
