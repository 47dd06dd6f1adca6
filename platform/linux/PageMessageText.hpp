#pragma once

#include <nlohmann/json.hpp>
#include <optional>

typedef struct _JSCValue JSCValue;

namespace zenmirl::platform::linux_ {

// The body of a message the page posted: a string of JSON text (the bridge script posts nothing
// else), read out of JavaScriptCore once and parsed as mirl::parseScriptJson reads it. Nothing for
// a value that is no string or text that is not JSON.
std::optional<nlohmann::json> pageMessageBody(JSCValue* value);

} // namespace zenmirl::platform::linux_
