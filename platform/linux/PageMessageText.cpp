#include "platform/linux/PageMessageText.hpp"

#include "core/ScriptJson.hpp"

#include <jsc/jsc.h>

namespace zenmirl::platform::linux_ {

// Runs in the isolated world of the top frame. Only JSON text crosses between the worlds; the page
// sees neither the handler nor this listener. A lone surrogate in the text would not survive the
// conversion to UTF-8, so it becomes U+FFFD here (escaped ones are replaced when the text is read).
// toWellFormed does that in a fraction of a millisecond for a 1 MB message; the regular expression,
// kept for an engine without it, takes 14 ms of the page's thread.
std::string bridgeScript(const std::string& handler) {
    std::string script = "(() => {\n  const handler = window.webkit.messageHandlers[";
    script += nlohmann::json(handler).dump();
    script +=
        "];\n"
        "  const lone = /[\\ud800-\\udbff](?![\\udc00-\\udfff])|(?<![\\ud800-\\udbff])[\\udc00-\\udfff]/g;\n"
        "  const wellFormed = typeof String.prototype.toWellFormed === 'function'\n"
        "    ? (text) => text.toWellFormed() : (text) => text.replace(lone, '\\ufffd');\n"
        "  document.addEventListener('zenmirl-message', (event) => {\n"
        "    if (typeof event.detail === 'string') handler.postMessage(wellFormed(event.detail));\n"
        "  }, true);\n"
        "})();";
    return script;
}

// The text is read out once, with its length, and parsed where it lies.
std::optional<nlohmann::json> pageMessageBody(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return std::nullopt;
    GBytes* text = jsc_value_to_string_as_bytes(value);
    if (!text)
        return std::nullopt;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(text, &size));
    auto body = mirl::parseScriptJson(bytes ? std::string_view(bytes, size) : std::string_view());
    g_bytes_unref(text);
    return body;
}

} // namespace zenmirl::platform::linux_
