#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

typedef struct _JSCValue JSCValue;

namespace zenmirl::platform::linux_ {

// The body of a message the page posted: a string of JSON text (the bridge script posts nothing
// else), read out of JavaScriptCore once and parsed as mirl::parseScriptJson reads it. Nothing for
// a value that is no string or text that is not JSON.
std::optional<nlohmann::json> pageMessageBody(JSCValue* value);

// The script that carries the page's messages to the handler of that name.
std::string bridgeScript(const std::string& handler);

} // namespace zenmirl::platform::linux_
