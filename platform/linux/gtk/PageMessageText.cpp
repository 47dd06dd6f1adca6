#include "platform/linux/gtk/PageMessageText.hpp"

#include "core/ScriptJson.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <type_traits>

namespace zenmirl::platform::linux_ {

// Runs in the isolated world of the top frame, and does nothing in any document but the page (the
// page's own scripts cannot change what `location` says here). Only JSON text crosses between the
// worlds; the page sees neither the handler nor this listener. A lone surrogate in the text would not survive
// the conversion to UTF-8, so it becomes U+FFFD here (escaped ones are replaced when the text is read).
// toWellFormed does that in a fraction of a millisecond for a 1 MB message; the regular expression,
// kept for an engine without it, takes 14 ms of the page's thread.
std::string bridgeScript(const std::string& handler, const std::string& pageURI) {
    std::string script = "(() => {\n  if (location.href.split('#')[0] !== ";
    script += nlohmann::json(pageURI).dump();
    script += ") return;\n  const handler = window.webkit.messageHandlers[";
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

// The GLib interface gives a string only as UTF-8, converted on this thread at about 1 ms per
// megabyte; the engine's own interface shares its UTF-16 units, which the reader converts once as
// it parses them.
std::optional<nlohmann::json> pageMessageBody(JSContextRef context, JSValueRef value) {
    static_assert(std::is_same_v<JSChar, std::uint16_t>);
    if (!context || !value || !JSValueIsString(context, value))
        return std::nullopt;
    JSStringRef text = JSValueToStringCopy(context, value, nullptr);
    if (!text)
        return std::nullopt;
    auto body = mirl::parseScriptJson(std::span(JSStringGetCharactersPtr(text), JSStringGetLength(text)));
    JSStringRelease(text);
    return body;
}

} // namespace zenmirl::platform::linux_
