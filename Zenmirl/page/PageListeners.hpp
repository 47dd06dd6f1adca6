#pragma once

#include "core/DraftFold.hpp"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zenmirl {

// The page's messages after their field rules held, one call per kind, split by the role each one
// concerns, so that a message goes straight to the object that does the work. The editor page calls
// these on the main thread (page/PageMessages.cpp holds the table of which message goes where).

// The notes: what the user typed, the tabs, and the file actions (storage/NoteStorage).
class NoteListener {
public:
    virtual ~NoteListener() = default;

    // The note's text (and its folds, absent when the message carried none that decode whole). The
    // text is the message's own, moved here.
    virtual void update(const std::string& id, std::string text, std::int64_t generation,
                        std::optional<std::vector<mirl::DraftFold>> folds) = 0;
    virtual void updateFolds(const std::string& id, std::int64_t generation,
                             std::vector<mirl::DraftFold> folds) = 0;
    virtual void select(const std::string& id) = 0;
    virtual void close(const std::string& id) = 0;
    virtual void reorder(std::vector<std::string> ids) = 0;
    virtual void reopenTab() = 0;
    virtual void confirmTrash(const std::string& id) = 0;
    virtual void revealDocument(const std::string& id) = 0;
    virtual void chooseFolder() = 0;
    // One of the unreadable library's two ways out: show the file.
    virtual void revealRecovery() = 0;
};

// The paper's window: hiding, pinning, its position, its motion, and the focus the clipboard buttons
// need (panel/PanelPresenter).
class PanelListener {
public:
    virtual ~PanelListener() = default;

    virtual void hideAsked() = 0;
    virtual void pin(bool pinned) = 0;
    virtual void setComposing(bool composing) = 0;
    virtual void restoreTopPosition() = 0;
    virtual void setAnimationSettings(bool disabled, int showMs, int hideMs) = 0;
    virtual void copyAsked() = 0;
    virtual void pasteAsked() = 0;
};

// The triggers: the double-tap settings, the listen permission, the guide's practice (summon/Summoner).
class SummonListener {
public:
    virtual ~SummonListener() = default;

    virtual void setShortcut(int group, bool enabled) = 0;
    virtual void requestMonitoring() = 0;
    // "edge" or "shortcut" (anything else is dropped before it gets here).
    virtual void guidePracticeAsked(const std::string& kind) = 0;
};

// The application as a whole: the ready handshake, quitting, the context menus and the settings that
// the hub keeps (AppDelegate).
class AppListener {
public:
    virtual ~AppListener() = default;

    // The page has said `ready` (the page counts as ready already).
    virtual void pageReady() = 0;
    // The page's content process died (the page no longer counts as ready).
    virtual void pageLost() = 0;
    // The unreadable library's other way out.
    virtual void quitAsked() = 0;
    // The two context menus, with the message as it came (their own fields are read where the menus
    // are made).
    virtual void tabContextMenuAsked(const nlohmann::json& body) = 0;
    virtual void editorContextMenuAsked(const nlohmann::json& body) = 0;
    virtual void statusIconAsked(bool shown) = 0;
    // The sheet asks for the login entry; writing one waits for the user's answer to a native alert.
    virtual void confirmLaunchAtLogin(bool enabled) = 0;
    // The guide's progress as the setting keeps it: step, done, demoID (at most 64 characters), waiting.
    virtual void guideProgressed(const nlohmann::json& progress) = 0;
    virtual void checkForUpdates() = 0;
    virtual void automaticUpdatesChanged(bool automatic) = 0;
};

// Where the page's messages go; each listener is held weakly, and a message for one that is gone is
// dropped.
struct PageListeners {
    std::weak_ptr<NoteListener> notes;
    std::weak_ptr<PanelListener> panel;
    std::weak_ptr<SummonListener> summon;
    std::weak_ptr<AppListener> app;
};

} // namespace zenmirl
