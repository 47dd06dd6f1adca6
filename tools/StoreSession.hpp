#pragma once

#include "core/DraftStore.hpp"
#include "core/Json.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zenmirl::store {

// The first half of an application sync pass: the detached copy after its sync, the live
// library as it was when the copy was made, and what the sync returned.
struct PendingPass {
    mirl::DraftStore copy;
    mirl::DraftLibrary baseline;
    bool changed = false;
};

// One run of the tool: the store it made and whether the library was read.
struct StoreSession {
    mirl::DraftStore store;
    std::optional<std::filesystem::path> legacy;
    // Where deleted note files go.
    std::optional<std::filesystem::path> trash;
    // True after a successful load. Until then, and after a failed one, nothing that changes
    // the library or writes a file runs, so an unreadable recovery file is never overwritten.
    bool loaded = false;
    // Set by a successful syncBegin, taken by the next syncFinish.
    std::optional<PendingPass> pass;
    // Set when another process holds the library: the message naming it. Changes then answer
    // "locked", and the library is read afresh for each request that shows it.
    std::optional<std::string> lockedBy;
};

// A line that is not a request the tool knows: not JSON, no known op, a missing or mistyped field.
struct RequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RequestKind {
    // Whether the request changes the library or writes a file, and so needs a loaded library.
    bool changes;
    // Runs the request on the fields of its line; writes the answer's fields after "ok":true.
    // Throws RequestError for bad fields and the store's errors otherwise.
    std::function<void(StoreSession& session, const nlohmann::json& request, mirl::JsonWriter& answer)> run;
};

using Requests = std::map<std::string, RequestKind, std::less<>>;

// The requests on the local library: load, update, updateFolds, select, reorder, close,
// reopenLast, library, suggestedFileName, dayString.
void addLocalRequests(Requests& requests);

// The requests on the sync folder: setFolder, sync, syncBegin, syncFinish, syncPass, trash.
void addSyncRequests(Requests& requests);

// The one answer line (without its line break) for one request line. Never throws.
std::string answer(StoreSession& session, const Requests& requests, std::string_view line);

// Strict readers of request fields; each throws RequestError.
std::string textField(const nlohmann::json& request, const char* key);
std::int64_t integerField(const nlohmann::json& request, const char* key);
// Absent when the key is missing or null.
std::optional<std::vector<mirl::DraftFold>> foldsField(const nlohmann::json& request, const char* key);
std::vector<std::string> textListField(const nlohmann::json& request, const char* key);

} // namespace zenmirl::store
