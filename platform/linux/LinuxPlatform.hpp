#pragma once

#include "platform/Platform.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zenmirl::platform::linux_ {

class LinuxApplication;
class LinuxDefaults;
class LinuxWebView;

// The Linux desktop as the application's platform: GTK 3, WebKitGTK 4.1, X11 and GIO.
class LinuxPlatform final : public Platform {
public:
    // Opens the display (throws std::runtime_error when there is none). `unique` false skips the
    // single-instance check (the self-test mode).
    LinuxPlatform(std::vector<std::string> arguments, bool unique);
    ~LinuxPlatform() override;

    Application& application() override;
    MainQueue& mainQueue() override { return *mainQueue_; }
    Clock& clock() override { return *clock_; }
    Screens& screens() override { return *screens_; }
    Pointer& pointer() override { return *pointer_; }
    Workspace& workspace() override { return *workspace_; }
    Defaults& defaults() override;
    Paths& paths() override { return *paths_; }
    Dialogs& dialogs() override { return *dialogs_; }
    EventTaps& eventTaps() override { return *eventTaps_; }
    const PngEncoder& pngEncoder() override { return *png_; }
    LoginItem& loginItem() override { return *loginItem_; }
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, QualityOfService qos) override;
    std::shared_ptr<Panel> makePanel(const PanelConfiguration& configuration) override;
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    std::shared_ptr<StatusItem> makeStatusItem() override;
    // OpenGL through GTK and EGL, made on the first call; null when the display gives no GL.
    std::shared_ptr<GpuDevice> gpuDevice() override;
    std::shared_ptr<Updater> makeUpdater() override;

private:
    bool anyWindowActive() const;
    void editAction(StandardAction action);

    std::unique_ptr<LinuxApplication> application_;
    std::unique_ptr<MainQueue> mainQueue_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Screens> screens_;
    std::unique_ptr<Pointer> pointer_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<LinuxDefaults> defaults_;
    std::unique_ptr<Paths> paths_;
    std::unique_ptr<EventTaps> eventTaps_;
    std::unique_ptr<PngEncoder> png_;
    std::unique_ptr<LoginItem> loginItem_;
    std::vector<std::weak_ptr<Panel>> panels_;
    std::vector<std::weak_ptr<LinuxWebView>> webViews_;
    std::shared_ptr<GpuDevice> gpu_;
    bool gpuTried_ = false;
};

} // namespace zenmirl::platform::linux_
