#pragma once

#include <functional>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

// Sleep and wake from logind's PrepareForSleep signal on the system bus. Without a system bus (a
// container, a CI machine) nothing is ever reported.
namespace zenmirl::platform::linux_ {

class LinuxSleepWatch {
public:
    LinuxSleepWatch() = default;
    ~LinuxSleepWatch();
    LinuxSleepWatch(const LinuxSleepWatch&) = delete;
    LinuxSleepWatch& operator=(const LinuxSleepWatch&) = delete;

    // Replaces the handlers, called on the main thread; connects to the bus on the first call (in
    // the background). Empty functions stop the reports but keep the connection.
    void setHandlers(std::function<void()> willSleep, std::function<void()> didWake);

private:
    static void connected(void* source, void* result, void* self);
    static void signalled(GDBusConnection*, const char*, const char*, const char*, const char*,
                          void* parameters, void* self);

    std::function<void()> willSleep_;
    std::function<void()> didWake_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    unsigned subscription_ = 0;
};

} // namespace zenmirl::platform::linux_
