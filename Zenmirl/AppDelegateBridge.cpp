// The editor bridge: page calls, the page's messages with their field rules, the ready handshake,
// the navigation policy and the recovery after the page's content process died. Page messages are
// outside input of any size and shape: a message whose required fields are missing, mistyped or out
// of range is ignored whole, and nothing here touches the disk on the main thread.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/JsonFields.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PageLiterals.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "core/Unicode.hpp"

#include <cctype>
#include <exception>
#include <map>

namespace zenmirl {

namespace {

using nlohmann::json;

// The self-test's library: the handshake puts it in place of the stored one, so the page then
// loads one note of generation 0. `activeID` has to repeat that note's id. The two raw literals
// join into a single JSON object, which goes into a script call as it stands.
const std::string smokeLibrary =
    R"({"notes":[{"id":"00000000-0000-0000-0000-000000000001","text":"","generation":0}],)"
    R"("activeID":"00000000-0000-0000-0000-000000000001"})";
// Shown by the ready handshake once reading the library has failed. `refusedBeforeLoading` counts
// on that and adds no second notice of its own.
const std::string readFailedNotice =
    "无法读取现有草稿。为保护原件，已暂停保存；纸上写明了本机恢复副本的位置和处理办法。";
// Counted in user-perceived characters, not bytes, so a stored id can take more than 64 bytes.
constexpr std::size_t demoIDLength = 64;

const std::string notLoadedNotice = "文档还在读取中，刚才的输入没有保存。请稍候再输入。";

// A store change for the message, or nothing when a required field fails its rule.
using Mutation = std::optional<AppDelegate::StoreMutation>;

// Until the library is read (or for good once reading it failed) nothing is stored: the page hears
// it, and the notice of a failed read is on the page already.
bool refusedBeforeLoading(AppDelegate& self) {
    // The self-test passes even while the storage is not ready.
    if (self.storageReady || self.smoke)
        return false;
    // The page is told of each refused change, also after a failed read, so that it does not take
    // the text for stored.
    self.js("window.zenMirl.saved(false)");
    if (!self.draftReadFailed)
        self.notice(notLoadedNotice);
    return true;
}

// The page's text of a note, which waits in the note's slot while a write is in flight.
void storeChanged(const json& body, AppDelegate& self) {
    // The three required fields are checked before the storage state, so a malformed message
    // causes neither a write nor a notice.
    auto id = fields::stringMember(body, "id");
    auto text = fields::stringMember(body, "text");
    auto generation = fields::integerMember(body, "generation");
    if (!id || !text || !generation)
        return;
    // Folds are optional here: when they are missing or malformed the text is still stored, with
    // no fold list beside it. `foldsMutation` differs, as it has nothing to store without them.
    const json* folds = fields::member(body, "folds");
    auto decoded = folds ? AppDelegate::decodeFolds(*folds) : std::nullopt;
    if (!refusedBeforeLoading(self))
        self.storeNoteChange(*id, {*text, *generation, std::move(decoded)});
}

// The closure holds copies of the decoded fields, so it does not depend on the message body still
// existing when it runs against the store.
Mutation foldsMutation(const json& body) {
    auto id = fields::stringMember(body, "id");
    auto generation = fields::integerMember(body, "generation");
    const json* folds = fields::member(body, "folds");
    auto decoded = folds ? AppDelegate::decodeFolds(*folds) : std::nullopt;
    if (!id || !generation || !decoded)
        return std::nullopt;
    return [id = *id, generation = *generation, decoded = *decoded](mirl::DraftStore& store) {
        store.updateFolds(id, generation, decoded);
    };
}

// Shared by the operations that need nothing but a note id; the member pointer picks which one,
// such as `select` or `close`.
Mutation idMutation(const json& body, void (mirl::DraftStore::*operation)(std::string_view)) {
    auto id = fields::stringMember(body, "id");
    if (!id)
        return std::nullopt;
    return [id = *id, operation](mirl::DraftStore& store) { (store.*operation)(id); };
}

// Checks the shape of the list, not its content: duplicate or unknown ids go on to the store's
// `reorder` as they came.
Mutation reorderMutation(const json& body) {
    auto ids = fields::stringArrayMember(body, "ids");
    if (!ids)
        return std::nullopt;
    return [ids = *ids](mirl::DraftStore& store) { store.reorder(ids); };
}

// The guide's progress as the setting keeps it, or nothing when the state breaks a rule.
std::optional<json> guideProgress(const json& body) {
    const json* state = fields::member(body, "state");
    if (!state || !state->is_object())
        return std::nullopt;
    // A step outside 0 to 7 discards the whole state, so step 8 leaves the stored progress as it
    // was.
    auto step = fields::integerMember(*state, "step", 0, 7);
    auto done = fields::boolMember(*state, "done");
    auto demoID = fields::stringMember(*state, "demoID");
    if (!step || !done || !demoID)
        return std::nullopt;
    // The one optional field: absent or mistyped, it counts as false and the rest of the state is
    // still accepted.
    bool waiting = fields::boolMember(*state, "waiting").value_or(false);
    // Cut at a character boundary: the first 64 user-perceived characters.
    std::string demo = demoID->substr(0, mirl::unicode::graphemePrefixLength(*demoID, demoIDLength));
    return json{{"step", *step}, {"done", *done}, {"demoID", demo}, {"waiting", waiting}};
}

// An empty mutation is dropped first, before the loading check, so an invalid message never brings
// up the notice about unsaved input.
void storeChange(Mutation mutation, AppDelegate& self) {
    if (mutation && !refusedBeforeLoading(self))
        self.changeStorage(std::move(*mutation), false);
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

} // namespace

void AppDelegate::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    // Messages from embedded frames, or posted under another handler name, stop here before any
    // field is read.
    if (!message.isMainFrame || message.name != "zenMirl")
        return;
    auto type = fields::stringMember(message.body, "type");
    if (!type)
        return;
    dispatchMessage(*type, message.body);
}

void AppDelegate::dispatchMessage(const std::string& type, const json& body) {
    using Handler = void (*)(AppDelegate&, const json&);
    // Built once, on the first message. The handlers capture nothing and get the delegate as an
    // argument, which lets them be plain function pointers in a shared table. A new message type
    // needs one entry here.
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"ready", [](AppDelegate& self, const json&) { self.readyHandshake(); }},
        {"changed", [](AppDelegate& self, const json& body) { storeChanged(body, self); }},
        {"folds", [](AppDelegate& self, const json& body) { storeChange(foldsMutation(body), self); }},
        {"select", [](AppDelegate& self,
                      const json& body) { storeChange(idMutation(body, &mirl::DraftStore::select), self); }},
        {"closeTab", [](AppDelegate& self,
                        const json& body) { storeChange(idMutation(body, &mirl::DraftStore::close), self); }},
        {"reorderTabs",
         [](AppDelegate& self, const json& body) { storeChange(reorderMutation(body), self); }},
        {"reopenTab", [](AppDelegate& self, const json&) { self.reopenTab(); }},
        {"trashDocument",
         [](AppDelegate& self, const json& body) {
             if (auto id = fields::stringMember(body, "id"))
                 self.confirmTrashDocument(*id);
         }},
        {"revealDocument",
         [](AppDelegate& self, const json& body) {
             if (auto id = fields::stringMember(body, "id"))
                 self.revealDocument(*id);
         }},
        {"chooseFolder", [](AppDelegate& self, const json&) { self.chooseFolder(); }},
        {"revealRecovery", [](AppDelegate& self, const json&) { self.revealRecovery(); }},
        {"quit", [](AppDelegate& self, const json&) { self.platform.application().terminate(); }},
        {"tabContextMenu", [](AppDelegate& self, const json& body) { self.showTabContextMenu(body); }},
        {"editorContextMenu", [](AppDelegate& self, const json& body) { self.showEditorContextMenu(body); }},
        {"hide", [](AppDelegate& self, const json&) { self.hide(true, false); }},
        {"pin",
         [](AppDelegate& self, const json& body) {
             // A missing or mistyped value counts as unpinned rather than voiding the message.
             self.pinned = fields::boolMember(body, "value").value_or(false);
             // Restarted on pinning and unpinning alike, so time from before the change is not
             // counted against the panel.
             self.lastInside = self.platform.clock().uptime();
         }},
        {"composing",
         [](AppDelegate& self, const json& body) {
             self.composing = fields::boolMember(body, "value").value_or(false);
         }},
        {"restorePosition", [](AppDelegate& self, const json&) { self.restoreTopPosition(); }},
        {"statusIcon",
         [](AppDelegate& self, const json& body) {
             bool value = fields::boolMember(body, "value").value_or(false);
             // The self-test still shows or hides the icon but leaves the user's setting alone.
             if (!self.smoke)
                 self.platform.defaults().set("showStatusIcon", value);
             self.updateStatusIcon(value);
         }},
        {"launchAtLogin",
         [](AppDelegate& self, const json& body) {
             // No default here, unlike the pin and icon messages: taking a missing value for false
             // would remove the user's login entry.
             if (auto value = fields::boolMember(body, "value"))
                 self.setLaunchAtLogin(*value);
         }},
        {"animationSettings", [](AppDelegate& self, const json& body) { self.applyAnimationSettings(body); }},
        {"shortcut",
         [](AppDelegate& self, const json& body) {
             // The range check comes before the narrowing cast, so `setShortcut` sees only groups
             // 0, 1 and 2.
             auto group = fields::integerMember(body, "group", 0, 2);
             auto value = fields::boolMember(body, "value");
             if (group && value)
                 self.setShortcut(static_cast<int>(*group), *value);
         }},
        {"enable", [](AppDelegate& self, const json&) { self.requestMonitoring(); }},
        {"copy", [](AppDelegate& self, const json&) { self.focusAndSend(platform::StandardAction::copy); }},
        {"paste", [](AppDelegate& self, const json&) { self.focusAndSend(platform::StandardAction::paste); }},
        {"guideState",
         [](AppDelegate& self, const json& body) {
             auto progress = guideProgress(body);
             if (!progress)
                 return;
             // The guide is active only while it is neither done nor waiting: done false with
             // waiting true gives inactive. Both fields exist as booleans here because
             // `guideProgress` built the object, so `get` cannot throw.
             self.guideActive = !((*progress)["done"].get<bool>() || (*progress)["waiting"].get<bool>());
             if (!self.smoke)
                 self.platform.defaults().set("onboarding", *progress);
         }},
        {"guidePractice",
         [](AppDelegate& self, const json& body) {
             // A missing kind compares unequal to both names, so nothing happens. "edge" presents
             // the marker and then hides the panel; "shortcut" just hides it.
             auto kind = fields::stringMember(body, "kind");
             if (kind == "edge")
                 self.presentGuide(30);
             if (kind == "edge" || kind == "shortcut")
                 self.hide(true, false);
         }},
        {"checkUpdates", [](AppDelegate& self, const json&) { self.checkForUpdates(); }},
        {"automaticUpdates",
         [](AppDelegate& self, const json& body) {
             if (auto value = fields::boolMember(body, "value"))
                 self.setAutomaticUpdates(*value);
         }},
    };
    // An unknown type finds no entry and is ignored.
    auto handler = handlers.find(type);
    if (handler != handlers.end())
        handler->second(*this, body);
}

// All three values must be valid before one is applied, so settings never change by halves: a
// `showMs` of 10001 also leaves `disabled` and `hideMs` as they were.
void AppDelegate::applyAnimationSettings(const json& body) {
    auto disabled = fields::boolMember(body, "disabled");
    auto showMs = fields::integerMember(body, "showMs", 0, 10000);
    auto hideMs = fields::integerMember(body, "hideMs", 0, 10000);
    if (!disabled || !showMs || !hideMs)
        return;
    animationsDisabled = *disabled;
    showAnimationMs = static_cast<int>(*showMs);
    hideAnimationMs = static_cast<int>(*hideMs);
    if (!smoke) {
        platform.defaults().set("animationsDisabled", animationsDisabled);
        platform.defaults().set("showAnimationMs", showAnimationMs);
        platform.defaults().set("hideAnimationMs", hideAnimationMs);
    }
    updateAnimationSettings();
}

// Runs a copy or paste the page asked for. The native focus moves even when the page is not ready,
// but the action is then dropped.
void AppDelegate::focusAndSend(platform::StandardAction action) {
    if (panel)
        panel->window().makeKey();
    web->becomeFirstResponder();
    if (!ready)
        return;
    // The action waits for the script's completion, so that the page has moved its focus before
    // the action looks for its target. `js` completes on a script error too, so the action is sent
    // in that case as well.
    js("window.zenMirl.focus()",
       [app = &platform.application(), action](const std::optional<json>&) { app->sendAction(action); });
}

void AppDelegate::readyHandshake() {
    // Must come first: `js` drops calls while this is false, the library load below among them.
    ready = true;
    updateSoftwareSettings();
    updateAnimationSettings();
    updateShortcutSettings();
    if (smoke)
        initialLibrary = smokeLibrary;
    // The library text becomes part of the script as an object literal, so `initialLibrary` has to
    // hold valid JSON by now.
    js("window.zenMirl.load(" + initialLibrary + ")");
    // At most one notice per handshake, the most serious first: a failed read outranks a restarted
    // page, which outranks an unreadable settings file.
    if (draftReadFailed) {
        showUnreadableLibrary();
        notice(readFailedNotice);
    } else if (pageRestarted) {
        // Keys typed while the page was gone reached no page; the user must not take them for kept.
        notice("编辑页面意外退出，已重新载入最后保存的文字；它退出期间键入的内容没有保存，请检查。");
        pageRestarted = false;
    } else if (auto kept = platform.defaults().unreadableFileKeptAt()) {
        notice("设置文件无法读取，已原样保留为「" + kept->filename().string() +
               "」，这次使用默认设置。为免写进别的目录，同步已暂停：请在文件菜单重新选择同步文件夹。");
    }
    // Leaves before the steps for a normal launch, so the self-test neither opens the draft here
    // nor records `hasLaunched`.
    if (smoke) {
        runSmokeTest();
        return;
    }
    applyFont();
    // Before the menus are built there is no toggle, which counts as off.
    updateStatusIcon(statusToggle && statusToggle->isOn());
    updateLaunchAtLogin();
    updatePermission();
    // A background launch keeps the panel closed unless a reopen arrived before the page was
    // ready; that request is met here and then cleared.
    if (!hasArgument("--background") || pendingReopen) {
        openDraft();
        pendingReopen = false;
        platform.defaults().set("hasLaunched", true);
    }
    configureGuide();
    if (hasArgument("--trigger-test"))
        startTriggerTest();
}

// A call made while the page is not ready is dropped and its completion never runs, so no caller
// may rely on being called back. Once sent, a failed script is logged and completes with nothing.
void AppDelegate::js(const std::string& script, std::function<void(const std::optional<json>&)> completion) {
    if (!ready || !web)
        return;
    web->evaluateJavaScript(script,
                            [app = &platform.application(), completion](platform::ScriptResult result) {
                                if (!result.succeeded())
                                    app->log("Editor bridge error: " + *result.error);
                                if (completion)
                                    completion(result.succeeded() ? result.value : std::nullopt);
                            });
}

// One element that is not an object rejects the whole list. Exceptions from the core decoder
// become an empty result too, so malformed page input does not throw out of the message handler.
std::optional<std::vector<mirl::DraftFold>> AppDelegate::decodeFolds(const json& value) {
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

platform::NavigationPolicy AppDelegate::decidePolicy(const platform::NavigationAction& action) {
    // A navigation without a URL is cancelled, like one with any other scheme.
    if (action.url && isFileURL(*action.url))
        return platform::NavigationPolicy::allow;
    return platform::NavigationPolicy::cancel;
}

void AppDelegate::webContentProcessDidTerminate() {
    // Page calls are dropped from here until the reloaded page reports ready; the second flag
    // makes that handshake tell the user.
    ready = false;
    pageRestarted = true;
    // With no library read there is nothing newer to fetch, so the page reloads with
    // `initialLibrary` as it stands.
    if (!storageReady) {
        web->reload();
        return;
    }
    auto reload = weakly([](AppDelegate& self, const std::string& library) {
        // Set before the reload, because the next handshake loads the page from this field.
        self.initialLibrary = library;
        self.web->reload();
    });
    // The store is read on its own queue, off the main thread. The fallback is copied now, so the
    // task does not read the delegate's field from another thread.
    storageQueue->async([store = store, fallback = initialLibrary, main = &platform.mainQueue(), reload] {
        std::string library = fallback;
        try {
            library = store->json();
        } catch (const std::exception&) {
            // If the store cannot produce its text, the page comes back with the library it was
            // last given instead of staying dead.
            library = fallback;
        }
        // Back to the main queue, where the delegate's fields and the web view are used.
        main->async([reload, library] { reload(library); });
    });
}

// Native focus is set even before the page is ready; the focus inside the page has to wait for it.
void AppDelegate::activateEditor() {
    if (panel)
        panel->window().makeKey();
    web->becomeFirstResponder();
    if (ready)
        js("window.zenMirl.focus()");
}

void AppDelegate::pinnedChanged() {
    // While the page is not ready the change is not sent, and nothing here queues it for later.
    if (ready)
        js(std::string("window.zenMirl.setPinned(") + boolText(pinned) + ")");
}

} // namespace zenmirl
