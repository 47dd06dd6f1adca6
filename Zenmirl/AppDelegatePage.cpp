// The page's side of the hub: the ready handshake, the page's return after its content process died,
// and the page's messages that concern the application as a whole.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/common/UpdateController.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "Zenmirl/storage/SyncNotices.hpp"
#include "Zenmirl/summon/Summoner.hpp"

#include <utility>

namespace zenmirl {

namespace {

// One empty note that is also the active one: a smoke run does not prepare the storage, so the
// page gets this library instead.
const std::string smokeLibrary =
    R"({"notes":[{"id":"00000000-0000-0000-0000-000000000001","text":"","generation":0}],)"
    R"("activeID":"00000000-0000-0000-0000-000000000001"})";
const std::string readFailedNotice =
    "无法读取现有草稿。为保护原件，已暂停保存；纸上写明了本机恢复副本的位置和处理办法。";

// Builds one sentence about the restart and adds one for each kind of loss. With typed text that
// was kept and two lost keys, the first sentence gains the clause about saved text and "另有 2 次按键…"
// follows; without typed text, typedKept has no effect.
std::string restartNotice(const platform::HeldInput& held, bool typedKept) {
    std::string notice = "编辑页面意外退出，已重新载入最后保存的文字，光标回到原处";
    if (!held.text.empty()) {
        notice += typedKept ? "；它退出期间键入的文字已补在光标处并保存"
                            : "；它退出期间键入的文字没有保存（没有打开的文档可以写入），请检查";
    }
    // Closes the first sentence only after its optional clause; the parts below are whole
    // sentences with their own full stops.
    notice += "。";
    if (held.lostKeys > 0) {
        notice += "另有 ";
        notice += std::to_string(held.lostKeys);
        notice += " 次按键（快捷键、方向键等）当时没有执行，请检查。";
    }
    if (held.lostComposition) {
        notice += "输入法中尚未确认的文字没有保存，请重新输入。";
    }
    return notice;
}

} // namespace

void AppDelegate::pageLost() {
    pageRestarted_ = true;
    if (!storage_->isReady()) {
        page_->view().reload();
        return;
    }
    storage_->currentLibrary(
        page_->initialLibrary(),
        weakly([](AppDelegate& self, const std::string& library) { self.page_->reloadWith(library); }));
}

void AppDelegate::pageReady() {
    updateSoftwareSettings();
    presenter_->sendAnimationSettings();
    summoner_->sendShortcutSettings();
    if (context_.smoke)
        page_->setInitialLibrary(smokeLibrary);
    page_->load(page_->initialLibrary());
    const bool restarted = std::exchange(pageRestarted_, false);
    if (storage_->readFailed()) {
        // Nothing typed could be stored while the library is unreadable, which the notice says; the
        // keys reach the page again for what it still offers.
        if (restarted)
            page_->view().takeHeldInput();
        page_->libraryUnreadable(storage_->recoveryFile().string());
        page_->notice(readFailedNotice);
    } else if (restarted) {
        resumePage();
    } else if (const auto& aside = storage_->journalKeptAside()) {
        page_->notice(NoteStorage::journalKeptAsideNotice(*aside));
    } else if (auto kept = platform_.defaults().unreadableFileKeptAt()) {
        page_->notice("设置文件无法读取，已原样保留为「" + kept->filename().string() +
                      "」，这次使用默认设置。为免写进别的目录，同步已暂停：请用" + folderChoiceOnThePaper +
                      "重新选择同步文件夹。");
    }
    if (context_.smoke) {
        if (selfTest_)
            selfTest_();
        return;
    }
    applyFont();
    updateStatusIcon(statusToggle_ && statusToggle_->isOn());
    updateLaunchAtLogin();
    summoner_->updatePermission();
    if (!context_.hasArgument("--background") || pendingReopen_) {
        openDraft();
        pendingReopen_ = false;
        platform_.defaults().set("hasLaunched", true);
    }
    configureGuide();
    if (context_.hasArgument("--trigger-test"))
        summoner_->startTriggerTest();
}

// Keys typed while the page was gone are typed into it now, at the caret it had; what could not be
// kept is said, so that the user does not take it for typed.
void AppDelegate::resumePage() {
    platform::HeldInput held = page_->view().takeHeldInput();
    // Either the view or the page may have seen the unfinished composition, and one of them is
    // enough to report it.
    held.lostComposition = held.lostComposition || page_->lostComposition();
    // The notice waits for the callback because its wording depends on whether the text was kept;
    // the callback carries its own copy of the held input until then.
    page_->resume(held.text, weakly([held](AppDelegate& self, bool typedKept) {
                      self.page_->notice(restartNotice(held, typedKept));
                  }));
}

// Called both when the page is ready and when the storage has loaded, in whichever order they
// come: the earlier call returns at the check and the later one goes through. The flag then stays
// set, so a restarted page is not configured again.
void AppDelegate::configureGuide() {
    if (!page_->isReady() || !storage_->isReady() || context_.smoke || guideConfigured_)
        return;
    guideConfigured_ = true;
    // Stays null when nothing is stored or the stored value is not an object.
    nlohmann::json state = nullptr;
    if (auto stored = platform_.defaults().object("onboarding"); stored && stored->is_object())
        state = *stored;
    page_->configureGuide(state, storage_->isFreshUser());
}

void AppDelegate::quitAsked() {
    platform_.application().terminate();
}

void AppDelegate::statusIconAsked(bool shown) {
    context_.remember("showStatusIcon", shown);
    updateStatusIcon(shown);
}

// The guide counts as active only while it is neither done nor waiting: done false with waiting
// true gives inactive, both false gives active. Both members must be present as booleans, since
// they are read unchecked. The whole object is remembered, and configureGuide hands it back in a
// later run.
void AppDelegate::guideProgressed(const nlohmann::json& progress) {
    presenter_->setGuideActive(!(progress["done"].get<bool>() || progress["waiting"].get<bool>()));
    context_.remember("onboarding", progress);
}

// The updater is not created in a smoke run, hence the check; the settings are refreshed either
// way.
void AppDelegate::automaticUpdatesChanged(bool automatic) {
    if (updates_)
        updates_->controller->setAutomaticallyChecksForUpdates(automatic);
    updateSoftwareSettings();
}

} // namespace zenmirl
