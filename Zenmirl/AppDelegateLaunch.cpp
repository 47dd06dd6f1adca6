// The spine of the application: the initialiser, the launch sequence, the settings, the panel with its
// web view, and the lifecycle handlers.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/GenieView.hpp"
#include "Zenmirl/InputMonitor.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/ResizeSurface.hpp"
#include "Zenmirl/SettingValues.hpp"
#include "Zenmirl/UpdateController.hpp"
#include "Zenmirl/WindowControls.hpp"
#include "core/DraftStore.hpp"

#include <algorithm>
#include <set>

namespace zenmirl {

namespace {

using platform::Rect;
using platform::Size;

constexpr double presenceInterval = 1.0 / 30;
constexpr double shadowWidth = 352;
constexpr double shadowHeight = 288 + 176;

std::filesystem::path legacyDraftFile(platform::Platform& platform) {
    auto folders = platform.paths().applicationSupportFolders();
    if (folders.empty())
        platform.application().fatal("No Application Support folder for this user.");
    return folders.front() / "Zenmirl" / "draft.txt";
}

bool contains(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

} // namespace

AppDelegate::AppDelegate(platform::Platform& platform)
    : monitor(std::make_shared<InputMonitor>(platform.eventTaps(), platform.clock(), platform.pointer(),
                                             platform.mainQueue())),
      edgePush(32, 0.1),
      storageQueue(platform.makeSerialQueue("local.zenmirl.storage", platform::QualityOfService::utility)),
      cloudQueue(platform.makeSerialQueue("local.zenmirl.cloud", platform::QualityOfService::utility)),
      smoke(contains(platform.application().arguments(), "--smoke-test")),
      draftURL(legacyDraftFile(platform)), platform(platform), arguments(platform.application().arguments()) {
    // The observer lives inside the delegate, so it may reach it directly.
    pinned.observe([this] { pinnedChanged(); });
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::hasArgument(std::string_view flag) const {
    return contains(arguments, flag);
}

void AppDelegate::applicationDidFinishLaunching() {
    auto& application = platform.application();
    if (!smoke) {
        if (auto id = application.bundleIdentifier()) {
            for (const auto& running : application.runningApplications(*id)) {
                if (running->processIdentifier() == application.processIdentifier())
                    continue;
                if (auto url = running->bundleURL()) {
                    platform.workspace().openURL(*url);
                    application.terminate();
                    return;
                }
                break;
            }
        }
    }
    application.setActivationPolicy(platform::ActivationPolicy::accessory);
    if (hasArgument("--dark"))
        application.setAppearance(platform::Appearance::dark);
    if (!smoke) {
        readSettings();
        prepareStorage();
        updates = std::make_shared<UpdateController>(platform);
    }
    buildMenus();
    buildPanel();
    monitor->onMove =
        weakly([](AppDelegate& self, const platform::TapEvent& event) { self.mouseMoved(event); });
    monitor->onDoubleModifier = weakly([](AppDelegate& self) { self.doubleTapped(); });
    if (smoke)
        return;
    monitor->start();
    updatePermission();
    timer = platform.mainQueue().repeating(presenceInterval, platform::RunLoopMode::common,
                                           weakly([](AppDelegate& self) { self.checkPresence(); }));
    platform.screens().setChangeHandler(weakly([](AppDelegate& self) { self.screensChanged(); }));
    platform.workspace().setSleepHandlers(weakly([](AppDelegate& self) { self.sleeping(); }),
                                          weakly([](AppDelegate& self) { self.woke(); }));
}

void AppDelegate::readSettings() {
    auto& defaults = platform.defaults();
    animationsDisabled = settings::boolean(defaults.object("animationsDisabled")).value_or(false);
    showAnimationMs = settings::animationMilliseconds(defaults.object("showAnimationMs"));
    hideAnimationMs = settings::animationMilliseconds(defaults.object("hideAnimationMs"));
    if (auto groups = settings::shortcutGroups(defaults.object("doubleTapShortcutGroups")))
        monitor->modifierTap.setEnabledGroups(std::set<int>(groups->begin(), groups->end()));
    if (auto paper = settings::paperSize(defaults.object("contentWidth"), defaults.object("contentHeight"),
                                         defaults.object("paperWidth"), defaults.object("paperHeight")))
        rememberedSize = Size{paper->width + shadowWidth, paper->height + shadowHeight};
    if (auto size = settings::fontSize(defaults.object("editorFontSize")))
        fontSize = *size;
    savedPositions = settings::windowPositions(defaults.object("windowPositions"));
    lastWindowScreen = settings::string(defaults.object("lastWindowScreen"));
}

void AppDelegate::buildPanel() {
    platform::PanelConfiguration configuration;
    configuration.contentRect = Rect({0, 0}, rememberedSize);
    configuration.styleMask = platform::PanelStyle::closable | platform::PanelStyle::miniaturizable |
                              platform::PanelStyle::resizable | platform::PanelStyle::nonactivatingPanel;
    configuration.title = "Zenmirl";
    configuration.level = platform::WindowLevel::floating;
    configuration.collectionBehavior =
        platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::fullScreenAuxiliary;
    configuration.floatingPanel = true;
    configuration.background = platform::PanelBackground::clear;
    configuration.minSize = {712, 664};
    auto window = platform.makePanel(configuration);
    panel = std::make_shared<MirlPanel>(window);
    window->setDelegate(weak_from_this());
    panel->command = [weak = weak_from_this()](std::uint16_t keyCode) {
        auto self = weak.lock();
        return self && self->commandKey(keyCode);
    };

    Rect frame({0, 0}, window->frame().size);
    web = platform.makeWebView({"zenMirl", frame, false});
    web->setDelegate(weak_from_this());
    window->setWebView(web);
    genie = GenieView::make(platform, frame);
    if (genie)
        window->setGpuView(genie->gpuView());

    auto surface = std::make_shared<ResizeSurface>(frame.size, platform.screens(), platform.pointer());
    surface->resized = weakly([](AppDelegate& self) { self.surfaceResized(); });
    surface->moved = weakly([](AppDelegate& self) { self.surfaceMoved(); });
    surface->dragHoverChanged =
        weakly([](AppDelegate& self, bool hovering) { self.dragHoverChanged(hovering); });
    auto controls = std::make_shared<WindowControls>(window, Rect(182, frame.height() - 176 - 28, 82, 28));
    controls->action = weakly([](AppDelegate& self, int index) { self.windowControlPressed(index); });
    surface->windowControls = controls;
    panel->setContentView(surface);
    surface->attach(window);

    auto resources = platform.application().resourcesFolder();
    auto editor = resources ? *resources / "Editor" : std::filesystem::path();
    std::error_code error;
    if (!resources || !std::filesystem::is_regular_file(editor / "index.html", error))
        platform.application().fatal("Missing bundled editor. Launch the .app produced by scripts/build.sh.");
    web->loadFile(editor / "index.html", editor);
}

void AppDelegate::applicationDidBecomeActive() {
    if (!monitor->onMove || smoke)
        return;
    monitor->start();
    updatePermission();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    if (ready)
        openDraft();
    else
        pendingReopen = true;
    return true;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    return false;
}

void AppDelegate::applicationWillTerminate() {
    if (panel && panel->window().isVisible()) {
        rememberSize();
        rememberPosition();
    }
    if (timer)
        timer->invalidate();
    if (syncTimer)
        syncTimer->invalidate();
    monitor->stop();
    // The queue is serial: once this empty task has run, every recovery-file write queued before
    // termination is on disk. A sync pass on the cloud queue is abandoned.
    if (!smoke)
        storageQueue->sync([] {});
}

} // namespace zenmirl
