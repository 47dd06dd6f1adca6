#pragma once

#include <JavaScriptCore/JSBase.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zenmirl::platform::linux_ {

// The body of a message the page posted: a string of JSON text (the bridge script posts nothing
// else), read where the engine keeps it, as UTF-16 units, and parsed as mirl::parseScriptJson reads
// them. Nothing for a value that is no string or text that is not JSON.
std::optional<nlohmann::json> pageMessageBody(JSContextRef context, JSValueRef value);

// The script that carries the page's messages to the handler of that name, from the document at
// `pageURI` only (a fragment aside).
std::string bridgeScript(const std::string& handler, const std::string& pageURI);

} // namespace zenmirl::platform::linux_
