/*
 * Plays the application's life cycle for tests by forwarding each staged event straight to the
 * delegate, on the caller's stack. The delegate is held weakly and locked for each call, so once
 * it is gone events are still counted but reach nobody. Which application is active is not stored
 * here: it is the workspace's frontmost pointer, shared with the other running applications, so
 * activating one of them makes this one inactive.
 */
#include "platform/sim/SimApplication.hpp"

#include "platform/sim/SimWorkspace.hpp"

namespace zenmirl::platform::sim {

namespace {
constexpr int simulatedPid = 4242;
}

bool SimRunningApplication::activate() {
    if (terminated)
        return false;
    ++activations;
    // shared_from_this needs the object to be owned by a shared_ptr already, as make_shared
    // ensures for self_ and the copies.
    workspace_.frontmost = shared_from_this();
    return true;
}

SimApplication::SimApplication(SimWorkspace& workspace)
    : workspace_(workspace), self_(std::make_shared<SimRunningApplication>(
                                 workspace, simulatedPid, std::string("local.zenmirl"), std::nullopt)) {}

int SimApplication::run() {
    if (auto d = delegate_.lock())
        d->applicationDidFinishLaunching();
    return 0;
}

void SimApplication::terminate() {
    // Later calls still raise the count, but only the first one tells the delegate.
    if (terminations_++ > 0)
        return;
    if (auto d = delegate_.lock())
        d->applicationWillTerminate();
}

void SimApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    policyChanges_.push_back(policy);
}

// Moves the frontmost pointer without telling the delegate; becomeActive() is the call that does.
void SimApplication::activate(bool) {
    ++activations_;
    workspace_.frontmost = self_;
}

bool SimApplication::isActive() const {
    return workspace_.frontmost == self_;
}

int SimApplication::processIdentifier() const {
    return simulatedPid;
}

std::vector<std::shared_ptr<RunningApplication>>
SimApplication::runningApplications(const std::string& id) const {
    std::vector<std::shared_ptr<RunningApplication>> found;
    for (const auto& copy : copies_)
        if (copy->bundleIdentifier() == id)
            found.push_back(copy);
    // An absent identifier equals no string, so this process is then left out.
    if (bundleIdentifier_ == id)
        found.push_back(self_);
    return found;
}

std::shared_ptr<SimRunningApplication> SimApplication::addRunningCopy(int pid,
                                                                      std::optional<std::string> bundleURL) {
    // The copy takes the identifier set at this moment; changing it later does not rename earlier
    // copies.
    auto copy =
        std::make_shared<SimRunningApplication>(workspace_, pid, bundleIdentifier_, std::move(bundleURL));
    copies_.push_back(copy);
    return copy;
}

bool SimApplication::reopen(bool hasVisibleWindows) {
    auto d = delegate_.lock();
    // Without a live delegate the answer is false.
    return d && d->applicationShouldHandleReopen(hasVisibleWindows);
}

void SimApplication::command(ApplicationCommand command) {
    if (auto d = delegate_.lock())
        d->applicationDidReceiveCommand(command);
}

void SimApplication::becomeActive() {
    workspace_.frontmost = self_;
    if (auto d = delegate_.lock())
        d->applicationDidBecomeActive();
}

} // namespace zenmirl::platform::sim
