#pragma once

#include "core/DraftFold.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zenmirl {

// The page's messages after their field rules held, one call per kind. The editor page calls these on
// the main thread; the hub routes each to the role it concerns.
class PageListener {
public:
    virtual ~PageListener() = default;

    // The page has said `ready` (the page counts as ready already).
    virtual void pageReady() = 0;
    // The note's text (and its folds, absent when the message carried none that decode whole). The
    // text is the message's own, moved here.
    virtual void noteChanged(const std::string& id, std::string text, std::int64_t generation,
                             std::optional<std::vector<mirl::DraftFold>> folds) = 0;
    virtual void foldsChanged(const std::string& id, std::int64_t generation,
                              std::vector<mirl::DraftFold> folds) = 0;
    virtual void tabSelected(const std::string& id) = 0;
    virtual void tabClosed(const std::string& id) = 0;
    virtual void tabsReordered(std::vector<std::string> ids) = 0;
    virtual void reopenTabAsked() = 0;
    virtual void trashAsked(const std::string& id) = 0;
    virtual void revealAsked(const std::string& id) = 0;
    virtual void chooseFolderAsked() = 0;
    // The unreadable library's two ways out: show the file, or quit.
    virtual void revealRecoveryAsked() = 0;
    virtual void quitAsked() = 0;
    // The two context menus, with the message as it came (their own fields are read where the menus
    // are made).
    virtual void tabContextMenuAsked(const nlohmann::json& body) = 0;
    virtual void editorContextMenuAsked(const nlohmann::json& body) = 0;
    virtual void hideAsked() = 0;
    virtual void pinAsked(bool pinned) = 0;
    virtual void composingChanged(bool composing) = 0;
    virtual void restorePositionAsked() = 0;
    virtual void statusIconAsked(bool shown) = 0;
    virtual void launchAtLoginAsked(bool enabled) = 0;
    virtual void animationSettingsChanged(bool disabled, int showMs, int hideMs) = 0;
    virtual void shortcutChanged(int group, bool enabled) = 0;
    virtual void enableAsked() = 0;
    virtual void copyAsked() = 0;
    virtual void pasteAsked() = 0;
    // The guide's progress as the setting keeps it: step, done, demoID (at most 64 characters), waiting.
    virtual void guideProgressed(const nlohmann::json& progress) = 0;
    // "edge" or "shortcut" (anything else is dropped before it gets here).
    virtual void guidePracticeAsked(const std::string& kind) = 0;
    virtual void checkUpdatesAsked() = 0;
    virtual void automaticUpdatesChanged(bool automatic) = 0;
};

} // namespace zenmirl
