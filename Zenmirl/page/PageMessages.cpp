// The page's messages with their field rules. Page messages are outside input of any size and shape:
// a message whose required fields are missing, mistyped or out of range is ignored whole.
#include "Zenmirl/common/JsonFields.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/page/PageListener.hpp"
#include "core/DraftJson.hpp"
#include "core/Unicode.hpp"

#include <cctype>
#include <exception>
#include <map>

namespace zenmirl {

namespace {

using nlohmann::json;
using Folds = std::vector<mirl::DraftFold>;

constexpr std::size_t demoIDLength = 64;

// The folds of a message field: absent unless it is an array of objects that decodes whole.
std::optional<Folds> decodeFolds(const json& value) {
    if (!value.is_array())
        return std::nullopt;
    for (const auto& element : value)
        if (!element.is_object())
            return std::nullopt;
    try {
        return mirl::decodeFolds(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Folds> foldsMember(const json& body) {
    const json* folds = fields::member(body, "folds");
    return folds ? decodeFolds(*folds) : std::nullopt;
}

// The guide's progress as the setting keeps it, or nothing when the state breaks a rule.
std::optional<json> guideProgress(const json& body) {
    const json* state = fields::member(body, "state");
    if (!state || !state->is_object())
        return std::nullopt;
    auto step = fields::integerMember(*state, "step", 0, 7);
    auto done = fields::boolMember(*state, "done");
    auto demoID = fields::stringMember(*state, "demoID");
    if (!step || !done || !demoID)
        return std::nullopt;
    bool waiting = fields::boolMember(*state, "waiting").value_or(false);
    // Cut at a character boundary: the first 64 user-perceived characters.
    std::string demo = demoID->substr(0, mirl::unicode::graphemePrefixLength(*demoID, demoIDLength));
    return json{{"step", *step}, {"done", *done}, {"demoID", demo}, {"waiting", waiting}};
}

bool flag(const json& body) {
    return fields::boolMember(body, "value").value_or(false);
}

void withID(const json& body, void (PageListener::*action)(const std::string&), PageListener& listener) {
    if (auto id = fields::stringMember(body, "id"))
        (listener.*action)(*id);
}

bool isFileURL(const std::string& url) {
    constexpr std::string_view scheme = "file:";
    if (url.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

using Handler = void (*)(PageListener&, json&);

const std::map<std::string, Handler, std::less<>>& handlers() {
    static const std::map<std::string, Handler, std::less<>> table = {
        {"ready", [](PageListener& to, json&) { to.pageReady(); }},
        {"changed",
         [](PageListener& to, json& body) {
             auto id = fields::stringMember(body, "id");
             auto generation = fields::integerMember(body, "generation");
             if (!id || !generation)
                 return;
             // The text goes on as the message holds it: in a large note a copy is most of the cost.
             if (auto text = fields::takeStringMember(body, "text"))
                 to.noteChanged(*id, std::move(*text), *generation, foldsMember(body));
         }},
        {"folds",
         [](PageListener& to, json& body) {
             auto id = fields::stringMember(body, "id");
             auto generation = fields::integerMember(body, "generation");
             auto folds = foldsMember(body);
             if (id && generation && folds)
                 to.foldsChanged(*id, *generation, std::move(*folds));
         }},
        {"select", [](PageListener& to, json& body) { withID(body, &PageListener::tabSelected, to); }},
        {"closeTab", [](PageListener& to, json& body) { withID(body, &PageListener::tabClosed, to); }},
        {"reorderTabs",
         [](PageListener& to, json& body) {
             if (auto ids = fields::stringArrayMember(body, "ids"))
                 to.tabsReordered(std::move(*ids));
         }},
        {"reopenTab", [](PageListener& to, json&) { to.reopenTabAsked(); }},
        {"trashDocument", [](PageListener& to, json& body) { withID(body, &PageListener::trashAsked, to); }},
        {"revealDocument",
         [](PageListener& to, json& body) { withID(body, &PageListener::revealAsked, to); }},
        {"chooseFolder", [](PageListener& to, json&) { to.chooseFolderAsked(); }},
        {"revealRecovery", [](PageListener& to, json&) { to.revealRecoveryAsked(); }},
        {"quit", [](PageListener& to, json&) { to.quitAsked(); }},
        {"tabContextMenu", [](PageListener& to, json& body) { to.tabContextMenuAsked(body); }},
        {"editorContextMenu", [](PageListener& to, json& body) { to.editorContextMenuAsked(body); }},
        {"hide", [](PageListener& to, json&) { to.hideAsked(); }},
        {"pin", [](PageListener& to, json& body) { to.pinAsked(flag(body)); }},
        {"composing", [](PageListener& to, json& body) { to.composingChanged(flag(body)); }},
        {"restorePosition", [](PageListener& to, json&) { to.restorePositionAsked(); }},
        {"statusIcon", [](PageListener& to, json& body) { to.statusIconAsked(flag(body)); }},
        {"launchAtLogin",
         [](PageListener& to, json& body) {
             if (auto value = fields::boolMember(body, "value"))
                 to.launchAtLoginAsked(*value);
         }},
        // All three fields valid, or nothing changes.
        {"animationSettings",
         [](PageListener& to, json& body) {
             auto disabled = fields::boolMember(body, "disabled");
             auto showMs = fields::integerMember(body, "showMs", 0, 10000);
             auto hideMs = fields::integerMember(body, "hideMs", 0, 10000);
             if (disabled && showMs && hideMs)
                 to.animationSettingsChanged(*disabled, static_cast<int>(*showMs), static_cast<int>(*hideMs));
         }},
        {"shortcut",
         [](PageListener& to, json& body) {
             auto group = fields::integerMember(body, "group", 0, 2);
             auto value = fields::boolMember(body, "value");
             if (group && value)
                 to.shortcutChanged(static_cast<int>(*group), *value);
         }},
        {"enable", [](PageListener& to, json&) { to.enableAsked(); }},
        {"copy", [](PageListener& to, json&) { to.copyAsked(); }},
        {"paste", [](PageListener& to, json&) { to.pasteAsked(); }},
        {"guideState",
         [](PageListener& to, json& body) {
             if (auto progress = guideProgress(body))
                 to.guideProgressed(*progress);
         }},
        {"guidePractice",
         [](PageListener& to, json& body) {
             auto kind = fields::stringMember(body, "kind");
             if (kind == "edge" || kind == "shortcut")
                 to.guidePracticeAsked(*kind);
         }},
        {"checkUpdates", [](PageListener& to, json&) { to.checkUpdatesAsked(); }},
        {"automaticUpdates",
         [](PageListener& to, json& body) {
             if (auto value = fields::boolMember(body, "value"))
                 to.automaticUpdatesChanged(*value);
         }},
    };
    return table;
}

} // namespace

void EditorPage::receive(platform::ScriptMessage message) {
    if (!message.isMainFrame || message.name != "zenMirl")
        return;
    auto type = fields::stringMember(message.body, "type");
    if (!type)
        return;
    if (*type == "ready")
        ready_ = true;
    else if (*type == "caret" || *type == "composing")
        remember(*type, message.body);
    if (auto listener = listener_.lock())
        dispatch(*type, message.body, *listener);
}

void EditorPage::dispatch(const std::string& type, json& body, PageListener& listener) {
    auto handler = handlers().find(type);
    if (handler != handlers().end())
        handler->second(listener, body);
}

platform::NavigationPolicy EditorPage::decidePolicy(const platform::NavigationAction& action) {
    if (action.url && isFileURL(*action.url))
        return platform::NavigationPolicy::allow;
    return platform::NavigationPolicy::cancel;
}

} // namespace zenmirl
