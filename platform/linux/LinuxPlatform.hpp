// What this backend implements of the platform's services (the X11 and Wayland rows: the table in
// LinuxPlatform.cpp):
//
// fully   application (GtkApplication, one copy per session, commands from a later launch), main
//         queue and timers (the GLib main loop), serial queues (a thread each), clock, defaults
//         (settings.json, replaced through the file system on each write), paths (XDG), file system
//         (POSIX), menus (GTK), status item (StatusNotifierItem, else an XEmbed tray icon), PNG
//         (cairo), web view (WebKitGTK 4.1: scripts, asynchronous bodies, snapshots, messages from
//         the top frame), login item (XDG autostart)
// partly  screens: no safe-area inset and no auxiliary areas (always 0 and none); the display number
//         comes from the EDID on X11, from the connector's name elsewhere;
//         pointer: GDK's seat; on Wayland only over our own surfaces (the last place it left them
//         otherwise);
//         workspace: "Finder" is the desktop's file manager, the trash is the freedesktop trash, the
//         frontmost application is known on X11 only, the input-monitoring settings are an alert of
//         our own that explains the X11 session;
//         event taps: on X11, XInput 2 raw events (not under Xwayland), with no permission to ask
//         for; on Wayland with layer-shell, only the edge push (a strip along the top of each output
//         and relative pointer motion), no double tap; elsewhere none. In every session the desktop's
//         own shortcut through the GlobalShortcuts portal, where the desktop offers the portal;
//         panels: a DOCK toplevel on X11 (cut to the paper while no compositor runs), a layer-shell
//         overlay surface on Wayland; minimising orders it out behind a task-bar stand-in (X11 with a
//         window manager only);
//         dialogs: GTK alerts and the native folder chooser, asynchronous;
//         updater: updates come from the package manager: a check says so, automatic checks are off;
//         GPU: OpenGL only where GTK gives a GL context of 3.2 (GLES 3.0) or later (otherwise none,
//         and the page does every motion): on X11 a child window with a GLX context of its own, where
//         GLX can make one, else a GtkGLArea over the web view; off screen an EGL surfaceless target
// not at all  none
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
    // The pieces that differ between the kinds of display (the table in LinuxPlatform.cpp).
    struct Backend;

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
    std::shared_ptr<mirl::FileSystem> fileSystem() override { return mirl::posixFileSystem(); }

private:
    bool anyWindowActive() const;
    void settlePages();
    void editAction(StandardAction action);

    std::unique_ptr<LinuxApplication> application_;
    const Backend* backend_;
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
