#pragma once

#include "platform/Application.hpp"
#include "platform/Menu.hpp"

#include <stdexcept>
#include <vector>

namespace zenmirl::platform::sim {

class SimWorkspace;

// What Application::fatal throws in the simulation, so that a test can see the process stop.
struct SimFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A running application of the simulated desktop. Activating it makes it the workspace's frontmost.
class SimRunningApplication : public RunningApplication,
                              public std::enable_shared_from_this<SimRunningApplication> {
public:
    SimRunningApplication(SimWorkspace& workspace, int pid, std::optional<std::string> bundleIdentifier,
                          std::optional<std::string> bundleURL)
        : workspace_(workspace), pid_(pid), bundleIdentifier_(std::move(bundleIdentifier)),
          bundleURL_(std::move(bundleURL)) {}

    int processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    std::optional<std::string> bundleURL() const override { return bundleURL_; }
    bool isTerminated() const override { return terminated; }
    bool activate() override;

    bool terminated = false;
    int activations = 0;

private:
    SimWorkspace& workspace_;
    int pid_;
    std::optional<std::string> bundleIdentifier_;
    std::optional<std::string> bundleURL_;
};

// The application object. run() calls applicationDidFinishLaunching and returns: the test then drives
// the queues. terminate() calls applicationWillTerminate once and records that the process would end.
// Everything set is recorded for the test to read.
class SimApplication : public Application {
public:
    explicit SimApplication(SimWorkspace& workspace);

    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    int run() override;
    void terminate() override;
    std::vector<std::string> arguments() const override { return arguments_; }
    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override;
    void activate(bool ignoringOtherApps) override;
    bool isActive() const override;
    void setAppearance(Appearance appearance) override { appearance_ = appearance; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    std::optional<std::string> shortVersionString() const override { return version_; }
    std::optional<std::filesystem::path> resourcesFolder() const override { return resources_; }
    int processIdentifier() const override;
    std::vector<std::shared_ptr<RunningApplication>>
    runningApplications(const std::string& bundleIdentifier) const override;
    void setMainMenu(std::shared_ptr<Menu> menu) override { mainMenu_ = std::move(menu); }
    void sendAction(StandardAction action) override { sentActions_.push_back(action); }
    // The simulated window server answers every request at once.
    void synchronizeWindowSystem() override {}
    void log(std::string_view line) override { log_.emplace_back(line); }
    [[noreturn]] void fatal(std::string_view message) override { throw SimFatal(std::string(message)); }

    // Staging.
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    void setBundleIdentifier(std::optional<std::string> id) { bundleIdentifier_ = std::move(id); }
    void setShortVersionString(std::optional<std::string> version) { version_ = std::move(version); }
    void setResourcesFolder(std::optional<std::filesystem::path> folder) { resources_ = std::move(folder); }
    // Another copy of the application that runningApplications() reports (before this process).
    std::shared_ptr<SimRunningApplication> addRunningCopy(int pid, std::optional<std::string> bundleURL);
    // The user opens the running application again.
    bool reopen(bool hasVisibleWindows = false);
    // A later launch sends the running application a command.
    void command(ApplicationCommand command);
    // This application becomes active (calls applicationDidBecomeActive).
    void becomeActive();

    // Records.
    std::shared_ptr<SimRunningApplication> self() const { return self_; }
    bool terminated() const { return terminations_ > 0; }
    int terminations() const { return terminations_; }
    std::optional<Appearance> appearance() const { return appearance_; }
    const std::vector<ActivationPolicy>& policyChanges() const { return policyChanges_; }
    int activations() const { return activations_; }
    const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }
    const std::vector<StandardAction>& sentActions() const { return sentActions_; }
    const std::vector<std::string>& logLines() const { return log_; }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }

private:
    SimWorkspace& workspace_;
    std::weak_ptr<ApplicationDelegate> delegate_;
    std::vector<std::string> arguments_{"zenmirl"};
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::vector<ActivationPolicy> policyChanges_;
    std::optional<Appearance> appearance_;
    std::optional<std::string> bundleIdentifier_{"local.zenmirl"};
    std::optional<std::string> version_{"0.1.0"};
    std::optional<std::filesystem::path> resources_;
    std::shared_ptr<SimRunningApplication> self_;
    std::vector<std::shared_ptr<SimRunningApplication>> copies_;
    std::shared_ptr<Menu> mainMenu_;
    std::vector<StandardAction> sentActions_;
    std::vector<std::string> log_;
    int terminations_ = 0;
    int activations_ = 0;
};

} // namespace zenmirl::platform::sim
