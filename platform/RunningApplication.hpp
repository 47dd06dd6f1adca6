#pragma once

#include <optional>
#include <string>

namespace zenmirl::platform {

// Another (or this) running application as the workspace reports it. Main thread.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    // The application's process identifier.
    virtual int processIdentifier() const = 0;

    // The application's bundle identifier, when it has one.
    virtual std::optional<std::string> bundleIdentifier() const = 0;

    // Where the application lives, as a URL that the workspace can open to bring it to the front;
    // absent when the backend knows none.
    virtual std::optional<std::string> bundleURL() const = 0;

    // True once the application has quit (or its window is gone, where that is all the backend sees).
    virtual bool isTerminated() const = 0;

    // Brings the application to the front, giving it keyboard focus back. False when that failed
    // (for example because it has terminated).
    virtual bool activate() = 0;
};

} // namespace zenmirl::platform
