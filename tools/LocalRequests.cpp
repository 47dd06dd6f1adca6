#include "core/DraftJson.hpp"
#include "core/DraftNote.hpp"
#include "core/StoreError.hpp"
#include "tools/StoreSession.hpp"

#include <cmath>

namespace zenmirl::store {
namespace {

void load(StoreSession& session, const nlohmann::json&, mirl::JsonWriter&) {
    // Cleared before the attempt, so a failed reload blocks changes even when an earlier load had
    // succeeded.
    session.loaded = false;
    try {
        session.store.load(session.legacy);
    } catch (const std::system_error& error) {
        // The lock message is kept for later requests, but the error still goes on, so this load
        // itself is answered as failed.
        if (error.code() == mirl::StoreError::locked)
            session.lockedBy = mirl::decodeMessage(error);
        throw;
    }
    session.lockedBy.reset();
    session.loaded = true;
}

void update(StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
    std::string id = textField(request, "id");
    std::string text = textField(request, "text");
    std::int64_t generation = integerField(request, "generation");
    auto folds = foldsField(request, "folds");
    session.store.update(id, std::move(text), generation, std::move(folds));
}

void updateFolds(StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
    std::string id = textField(request, "id");
    std::int64_t generation = integerField(request, "generation");
    auto folds = foldsField(request, "folds");
    // An explicit null ends here too, since `foldsField` returns nullopt for it; `update` passes
    // that nullopt on instead.
    if (!folds)
        throw RequestError("missing field \"folds\"");
    session.store.updateFolds(id, generation, std::move(*folds));
}

// While another process holds the library, what it last stored is read afresh, journal and all.
void library(StoreSession& session, const nlohmann::json&, mirl::JsonWriter& answer) {
    answer.key("library");
    if (session.lockedBy) {
        const std::filesystem::path& recovery = session.store.recoveryURL();
        answer.raw(mirl::encodeLibrary(mirl::readLibrary(*mirl::posixFileSystem(), recovery)));
        return;
    }
    answer.raw(session.store.json());
}

void suggestedFileName(StoreSession&, const nlohmann::json& request, mirl::JsonWriter& answer) {
    mirl::DraftNote note;
    note.text = textField(request, "text");
    if (mirl::optionalMember(request, "createdDay"))
        note.createdDay = textField(request, "createdDay");
    answer.key("name");
    answer.string(note.suggestedFileName());
}

void dayString(StoreSession&, const nlohmann::json& request, mirl::JsonWriter& answer) {
    auto it = request.find("time");
    if (it == request.end() || !it->is_number())
        throw RequestError("time: expected a number of seconds");
    std::int64_t seconds;
    if (it->is_number_float()) {
        // Rounds down, not towards zero: -0.5 becomes -1, the second before the epoch, where the
        // cast alone would give 0.
        double value = std::floor(it->get<double>());
        // The upper bound is exclusive because 2^63 is exact as a double but does not fit the
        // integer; casting it would be undefined. The negated form also refuses NaN.
        if (!(value >= -0x1p63 && value < 0x1p63))
            throw RequestError("time: out of range");
        seconds = static_cast<std::int64_t>(value);
    } else {
        // Integers skip the double, which cannot hold each one above 2^53 exactly.
        seconds = integerField(request, "time");
    }
    std::string day;
    try {
        day = mirl::DraftNote::dayString(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    } catch (const std::system_error&) {
        // Rethrown as a bad field, so the answer's code is "request".
        throw RequestError("time: out of range (a day has a year from 0000 to 9999)");
    }
    answer.key("day");
    answer.string(day);
}

} // namespace

void addLocalRequests(Requests& requests) {
    // The flag is false here because this request is what makes a library loaded.
    requests["load"] = {false, load};
    requests["update"] = {true, update};
    requests["updateFolds"] = {true, updateFolds};
    requests["select"] = {true, [](StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
                              session.store.select(textField(request, "id"));
                          }};
    requests["reorder"] = {true, [](StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
                               session.store.reorder(textListField(request, "ids"));
                           }};
    requests["close"] = {true, [](StoreSession& session, const nlohmann::json& request, mirl::JsonWriter&) {
                             session.store.close(textField(request, "id"));
                         }};
    requests["reopenLast"] = {true, [](StoreSession& session, const nlohmann::json&, mirl::JsonWriter&) {
                                  session.store.reopenLast();
                              }};
    // False, so that the library can still be shown while another process holds it.
    requests["library"] = {false, library};
    requests["suggestedFileName"] = {false, suggestedFileName};
    requests["dayString"] = {false, dayString};
}

} // namespace zenmirl::store
