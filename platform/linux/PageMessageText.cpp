#include "platform/linux/PageMessageText.hpp"

#include "core/ScriptJson.hpp"

#include <jsc/jsc.h>

namespace zenmirl::platform::linux_ {

std::optional<nlohmann::json> pageMessageBody(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return std::nullopt;
    char* text = jsc_value_to_string(value);
    if (!text)
        return std::nullopt;
    auto body = mirl::parseScriptJson(text);
    g_free(text);
    return body;
}

} // namespace zenmirl::platform::linux_
