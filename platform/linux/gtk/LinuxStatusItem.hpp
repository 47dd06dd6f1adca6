#pragma once

#include "platform/StatusItem.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace zenmirl::platform::linux_ {

class LinuxApplication;

// The status item as a tray icon: a StatusNotifierItem through libayatana-appindicator3. Where the
// desktop runs no StatusNotifierWatcher, the library falls back to an XEmbed tray icon, which shows
// only in a system tray; with neither the item stays invisible and everything else works as before.
// No desktop here tints template images: a notifier host gets a symbolic icon that it recolours, an
// XEmbed tray a light or a dark picture to suit it, at the size the tray chooses.
class LinuxStatusItem final : public StatusItem {
public:
    // Registers a hidden indicator. Chosen menu items run against `application`.
    explicit LinuxStatusItem(LinuxApplication& application);
    ~LinuxStatusItem() override;
    LinuxStatusItem(const LinuxStatusItem&) = delete;
    LinuxStatusItem& operator=(const LinuxStatusItem&) = delete;

    void setImage(const std::optional<std::filesystem::path>& png, Size size, bool isTemplate) override;
    // The indicator's title, which trays show on hover or beside the icon.
    void setToolTip(const std::string& text) override;
    // Builds the GTK menu the tray opens; its opening and closing reach the menu's delegate, whether the
    // XEmbed icon pops it up or a notifier host draws it from the exported copy.
    void setMenu(std::shared_ptr<Menu> menu) override;
    bool isVisible() const override { return visible_; }
    void setVisible(bool visible) override;

private:
    void forgetExportedRoot();
    void showIcon();
    static void connectionChanged(AppIndicator* indicator, int connected, void* self);

    LinuxApplication& application_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menuWidget_ = nullptr;
    std::shared_ptr<Menu> menu_;
    DbusmenuMenuitem* exportedRoot_ = nullptr;
    unsigned long exportedRootHandler_ = 0;
    bool visible_ = false;
    std::optional<std::filesystem::path> png_;
    // Whether a StatusNotifierWatcher took the item (else the library shows an XEmbed icon).
    bool notifierHost_ = false;
};

} // namespace zenmirl::platform::linux_
