// The spine of the application: the roles, the launch sequence, the settings, the panel with its web
// view, and the lifecycle handlers.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/common/SettingValues.hpp"
#include "Zenmirl/common/UpdateController.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "Zenmirl/summon/Summoner.hpp"

namespace zenmirl {

namespace {

constexpr double presenceInterval = 1.0 / 30;

} // namespace

AppDelegate::AppDelegate(platform::Platform& platform)
    : context_(platform), platform_(platform), page_(std::make_shared<EditorPage>(context_)),
      presenter_(std::make_shared<PanelPresenter>(context_, *page_)),
      summoner_(std::make_shared<Summoner>(context_, *page_, *presenter_)),
      storage_(std::make_shared<NoteStorage>(context_, *page_, *presenter_)) {
    context_.reports = platform.makeSerialQueue("local.zenmirl.reports", platform::QualityOfService::utility);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    auto& application = platform_.application();
    if (!context_.smoke) {
        if (auto id = application.bundleIdentifier()) {
            for (const auto& running : application.runningApplications(*id)) {
                if (running->processIdentifier() == application.processIdentifier())
                    continue;
                if (auto url = running->bundleURL()) {
                    platform_.workspace().openURL(*url);
                    application.terminate();
                    return;
                }
                break;
            }
        }
    }
    application.setActivationPolicy(platform::ActivationPolicy::accessory);
    if (context_.hasArgument("--dark"))
        application.setAppearance(platform::Appearance::dark);
    page_->setListeners({storage_, presenter_, summoner_, weak_from_this()});
    storage_->loaded = weakly([](AppDelegate& self) { self.configureGuide(); });
    storage_->loadFailed = weakly([](AppDelegate& self) { self.openDraft(); });
    // A pointer can leave the edge and come back without a motion event (a warp, a remote-desktop or
    // KVM pointer), so the push detector starts afresh whenever the panel leaves the screen.
    presenter_->leftScreen = weakly([](AppDelegate& self) { self.summoner_->resetEdge(); });
    if (!context_.smoke) {
        readSettings();
        storage_->prepare();
        updates_ = std::make_shared<UpdateController>(platform_);
    }
    buildMenus();
    buildPanel();
    summoner_->connect();
    if (context_.smoke)
        return;
    summoner_->startMonitoring();
    timer_ = platform_.mainQueue().repeating(presenceInterval, platform::RunLoopMode::common,
                                             weakly([](AppDelegate& self) {
                                                 self.summoner_->tick();
                                                 self.presenter_->checkPresence();
                                             }));
    platform_.screens().setChangeHandler(weakly([](AppDelegate& self) { self.screensChanged(); }));
    platform_.workspace().setSleepHandlers(weakly([](AppDelegate& self) { self.sleeping(); }),
                                           weakly([](AppDelegate& self) { self.woke(); }));
}

// Reads every setting into its role, applying the malformed-value rules (not in smoke mode).
void AppDelegate::readSettings() {
    presenter_->restoreSettings();
    summoner_->restoreSettings();
    if (auto size = settings::fontSize(platform_.defaults().object("editorFontSize")))
        fontSize_ = *size;
}

// The panel, the web view and the content view; then the editor page starts loading. Stops the process
// when the page is missing.
void AppDelegate::buildPanel() {
    page_->makeView(platform::Rect({0, 0}, presenter_->rememberedSize()));
    presenter_->build([weak = weak_from_this()](std::uint16_t keyCode) {
        auto self = weak.lock();
        return self && self->commandKey(keyCode);
    });
    page_->loadBundled();
}

void AppDelegate::applicationDidBecomeActive() {
    if (!summoner_->isConnected() || context_.smoke)
        return;
    summoner_->startMonitoring();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    if (page_->isReady())
        openDraft();
    else
        pendingReopen_ = true;
    return true;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    return false;
}

void AppDelegate::applicationWillTerminate() {
    presenter_->rememberPlacement();
    if (timer_)
        timer_->invalidate();
    summoner_->stopMonitoring();
    storage_->finish();
    context_.reports->sync([] {});
}

void AppDelegate::openDraft() {
    if (!context_.smoke) {
        platform_.application().setActivationPolicy(platform::ActivationPolicy::regular);
        platform_.application().activate(true);
    }
    showForTyping("manual");
}

void AppDelegate::showForTyping(const std::string& reason) {
    if (auto screen = summoner_->screenAt(platform_.pointer().location()))
        presenter_->show({*screen, true, reason});
}

void AppDelegate::applicationDidReceiveCommand(platform::ApplicationCommand command) {
    using platform::ApplicationCommand;
    bool showing = presenter_->isShowing() && !presenter_->isHiding();
    if (command == ApplicationCommand::hide || (command == ApplicationCommand::toggle && showing)) {
        pendingReopen_ = false;
        presenter_->hide(HideMode::animated);
        return;
    }
    // Until the page is ready the show waits, as a reopen does.
    if (!page_->isReady()) {
        pendingReopen_ = true;
        return;
    }
    // A panel that came by the edge is already placed: it only takes the keyboard.
    if (showing) {
        presenter_->setPinned(true);
        presenter_->activateEditor();
        return;
    }
    showForTyping("shortcut");
}

void AppDelegate::screensChanged() {
    presenter_->hide(HideMode::immediate);
    summoner_->resetEdge();
}

void AppDelegate::sleeping() {
    presenter_->hide(HideMode::immediate);
    summoner_->resetEdge();
    summoner_->stopMonitoring();
}

void AppDelegate::woke() {
    summoner_->startMonitoring();
}

} // namespace zenmirl
