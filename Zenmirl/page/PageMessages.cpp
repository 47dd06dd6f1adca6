// The page's messages with their field rules. Page messages are outside input of any size and shape:
// a message whose required fields are missing, mistyped or out of range is ignored whole.
#include "Zenmirl/common/JsonFields.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/page/PageListeners.hpp"
#include "core/DraftJson.hpp"
#include "core/Unicode.hpp"

#include <cctype>
#include <exception>
#include <map>

namespace zenmirl {

namespace {

using nlohmann::json;
using Folds = std::vector<mirl::DraftFold>;

// The limit counts user-perceived characters, not bytes, so a demoID kept whole can take more than
// 64 bytes of UTF-8.
constexpr std::size_t demoIDLength = 64;

// The folds of a message field: absent unless it is an array of objects that decodes whole.
std::optional<Folds> decodeFolds(const json& value) {
    if (!value.is_array())
        return std::nullopt;
    // One element that is no object rejects the list before the decoder sees it; an empty array
    // passes and is decoded like any other.
    for (const auto& element : value)
        if (!element.is_object())
            return std::nullopt;
    // A decoder exception turns into an absent value here, so a single bad fold drops the whole
    // list but does not unwind through the message handlers.
    try {
        return mirl::decodeFolds(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A missing field and one that does not decode look the same to the caller. The "changed" handler
// passes that absence on with the text, while "folds" drops its message.
std::optional<Folds> foldsMember(const json& body) {
    const json* folds = fields::member(body, "folds");
    return folds ? decodeFolds(*folds) : std::nullopt;
}

// The guide's progress as the setting keeps it, or nothing when the state breaks a rule.
std::optional<json> guideProgress(const json& body) {
    // The fields sit one level down, in the object under "state", not beside the message's type.
    const json* state = fields::member(body, "state");
    if (!state || !state->is_object())
        return std::nullopt;
    // Both bounds are included: 7 passes, 3.0 reads as 3, and 8 or 2.5 discards the whole
    // progress.
    auto step = fields::integerMember(*state, "step", 0, 7);
    auto done = fields::boolMember(*state, "done");
    auto demoID = fields::stringMember(*state, "demoID");
    if (!step || !done || !demoID)
        return std::nullopt;
    // Unlike the three fields above, this one is optional: missing or mistyped, it reads as false
    // and the rest still counts.
    bool waiting = fields::boolMember(*state, "waiting").value_or(false);
    // Cut at a character boundary: the first 64 user-perceived characters.
    std::string demo = demoID->substr(0, mirl::unicode::graphemePrefixLength(*demoID, demoIDLength));
    // A new object is built from the checked values, so extra members of the page's state go no
    // further.
    return json{{"step", *step}, {"done", *done}, {"demoID", demo}, {"waiting", waiting}};
}

// A missing or mistyped value counts as false, so a "pin" message carrying 1 instead of true asks
// to unpin. Handlers that must tell absent from false read the member themselves.
bool flag(const json& body) {
    return fields::boolMember(body, "value").value_or(false);
}

template <typename Listener>
void withID(const json& body, void (Listener::*action)(const std::string&), Listener& listener) {
    if (auto id = fields::stringMember(body, "id"))
        (listener.*action)(*id);
}

bool hasScheme(const std::string& url, std::string_view scheme) {
    if (url.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

// What a browser shows and nothing else: a file: link would open a local file with whatever
// program handles it.
bool isBrowserLink(const std::string& url) {
    return hasScheme(url, "https:") || hasScheme(url, "http:") || hasScheme(url, "mailto:");
}

// The messages of each listener, by type; a type is in one table only.
template <typename Listener> using Table = std::map<std::string, void (*)(Listener&, json&), std::less<>>;

const Table<NoteListener>& noteMessages() {
    static const Table<NoteListener> table = {
        {"changed",
         [](NoteListener& to, json& body) {
             auto id = fields::stringMember(body, "id");
             auto generation = fields::integerMember(body, "generation");
             if (!id || !generation)
                 return;
             // The text goes on as the message holds it: in a large note a copy is most of the cost.
             if (auto text = fields::takeStringMember(body, "text"))
                 to.update(*id, std::move(*text), *generation, foldsMember(body));
         }},
        {"folds",
         [](NoteListener& to, json& body) {
             auto id = fields::stringMember(body, "id");
             auto generation = fields::integerMember(body, "generation");
             auto folds = foldsMember(body);
             if (id && generation && folds)
                 to.updateFolds(*id, *generation, std::move(*folds));
         }},
        {"select", [](NoteListener& to, json& body) { withID(body, &NoteListener::select, to); }},
        {"closeTab", [](NoteListener& to, json& body) { withID(body, &NoteListener::close, to); }},
        {"reorderTabs",
         [](NoteListener& to, json& body) {
             if (auto ids = fields::stringArrayMember(body, "ids"))
                 to.reorder(std::move(*ids));
         }},
        {"reopenTab", [](NoteListener& to, json&) { to.reopenTab(); }},
        {"trashDocument",
         [](NoteListener& to, json& body) { withID(body, &NoteListener::confirmTrash, to); }},
        {"revealDocument",
         [](NoteListener& to, json& body) { withID(body, &NoteListener::revealDocument, to); }},
        {"chooseFolder", [](NoteListener& to, json&) { to.chooseFolder(); }},
        {"revealRecovery", [](NoteListener& to, json&) { to.revealRecovery(); }},
    };
    return table;
}

const Table<PanelListener>& panelMessages() {
    static const Table<PanelListener> table = {
        {"hide", [](PanelListener& to, json&) { to.hideAsked(); }},
        {"pin", [](PanelListener& to, json& body) { to.pin(flag(body)); }},
        {"composing", [](PanelListener& to, json& body) { to.setComposing(flag(body)); }},
        {"restorePosition", [](PanelListener& to, json&) { to.restoreTopPosition(); }},
        // All three fields valid, or nothing changes.
        {"animationSettings",
         [](PanelListener& to, json& body) {
             auto disabled = fields::boolMember(body, "disabled");
             auto showMs = fields::integerMember(body, "showMs", 0, 10000);
             auto hideMs = fields::integerMember(body, "hideMs", 0, 10000);
             if (disabled && showMs && hideMs)
                 to.setAnimationSettings(*disabled, static_cast<int>(*showMs), static_cast<int>(*hideMs));
         }},
        {"copy", [](PanelListener& to, json&) { to.copyAsked(); }},
        {"paste", [](PanelListener& to, json&) { to.pasteAsked(); }},
    };
    return table;
}

const Table<SummonListener>& summonMessages() {
    static const Table<SummonListener> table = {
        {"shortcut",
         [](SummonListener& to, json& body) {
             auto group = fields::integerMember(body, "group", 0, 2);
             auto value = fields::boolMember(body, "value");
             if (group && value)
                 to.setShortcut(static_cast<int>(*group), *value);
         }},
        {"enable", [](SummonListener& to, json&) { to.requestMonitoring(); }},
        {"guidePractice",
         [](SummonListener& to, json& body) {
             auto kind = fields::stringMember(body, "kind");
             if (kind == "edge" || kind == "shortcut")
                 to.guidePracticeAsked(*kind);
         }},
    };
    return table;
}

const Table<AppListener>& appMessages() {
    static const Table<AppListener> table = {
        {"ready", [](AppListener& to, json&) { to.pageReady(); }},
        {"quit", [](AppListener& to, json&) { to.quitAsked(); }},
        {"tabContextMenu", [](AppListener& to, json& body) { to.tabContextMenuAsked(body); }},
        {"editorContextMenu", [](AppListener& to, json& body) { to.editorContextMenuAsked(body); }},
        {"statusIcon", [](AppListener& to, json& body) { to.statusIconAsked(flag(body)); }},
        {"launchAtLogin",
         [](AppListener& to, json& body) {
             if (auto value = fields::boolMember(body, "value"))
                 to.confirmLaunchAtLogin(*value);
         }},
        {"guideState",
         [](AppListener& to, json& body) {
             if (auto progress = guideProgress(body))
                 to.guideProgressed(*progress);
         }},
        {"checkUpdates", [](AppListener& to, json&) { to.checkForUpdates(); }},
        {"automaticUpdates",
         [](AppListener& to, json& body) {
             if (auto value = fields::boolMember(body, "value"))
                 to.automaticUpdatesChanged(*value);
         }},
    };
    return table;
}

// True when the table has the type; the message then went to its listener, if that is still there.
template <typename Listener>
bool deliver(const Table<Listener>& table, std::string_view type, json& body,
             const std::weak_ptr<Listener>& to) {
    auto handler = table.find(type);
    if (handler == table.end())
        return false;
    if (auto listener = to.lock())
        handler->second(*listener, body);
    return true;
}

} // namespace

void EditorPage::didReceiveScriptMessage(platform::ScriptMessage message) {
    if (!message.isMainFrame || message.name != "zenMirl")
        return;
    auto type = fields::stringMember(message.body, "type");
    if (!type)
        return;
    if (*type == "ready")
        ready_ = true;
    else if (*type == "caret" || *type == "composing")
        remember(*type, message.body);
    json& body = message.body;
    if (!deliver(noteMessages(), *type, body, listeners_.notes) &&
        !deliver(panelMessages(), *type, body, listeners_.panel) &&
        !deliver(summonMessages(), *type, body, listeners_.summon))
        deliver(appMessages(), *type, body, listeners_.app);
}

platform::NavigationPolicy EditorPage::decidePolicy(const platform::NavigationAction& action) {
    if (action.toLoadedPage && action.isMainFrame)
        return platform::NavigationPolicy::allow;
    if (action.userGesture && action.isMainFrame && action.url && isBrowserLink(*action.url))
        app_.platform.workspace().openURL(*action.url);
    return platform::NavigationPolicy::cancel;
}

} // namespace zenmirl
