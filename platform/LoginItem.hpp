#pragma once

namespace zenmirl::platform {

// Whether the application starts when the user logs in. On a freedesktop.org desktop this is an
// autostart entry in the user's configuration folder that starts the application in the background.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Whether an entry starts the application at login: one exists and the desktop's session
    // settings have not switched it off. Looks again on every call, since the user may remove the
    // entry in the session settings at any time.
    virtual bool enabled() const = 0;

    // Writes the entry (true) or removes it (false); an entry that already starts the application is
    // kept as it is. Throws std::system_error when the entry cannot be written or removed, leaving
    // what was there.
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace zenmirl::platform
