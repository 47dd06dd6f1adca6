#pragma once

#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/selftest/SelfTestRun.hpp"
#include "Zenmirl/storage/NoteStorage.hpp"
#include "core/DraftJson.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "tests/support/Files.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zenmirl::testing {

// An AppDelegate on the simulated platform, with the real store in a temporary folder and an editor
// page file where the application looks for it. Nothing runs until the test drains the queues: launch()
// only runs the launch sequence, so the library is still loading on the storage queue afterwards.
class AppFixture : public ::testing::Test {
protected:
    static constexpr const char* storageLabel = "local.zenmirl.storage";
    static constexpr const char* cloudLabel = "local.zenmirl.cloud";

    AppFixture() : sim(temp.path()) {
        auto editor = temp.path() / "resources" / "Editor";
        std::filesystem::create_directories(editor);
        mirl::testing::writeFile(editor / "index.html", "<!doctype html>");
        sim.application().setResourcesFolder(temp.path() / "resources");
    }

    // Makes the delegate with these extra arguments (and the self-test run, as the program does) and
    // runs the launch sequence.
    void launch(std::vector<std::string> extraArguments = {}) {
        std::vector<std::string> arguments{"zenmirl"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        sim.application().setArguments(arguments);
        app = std::make_shared<AppDelegate>(sim);
        SelfTestRun::attach(app);
        sim.application().setDelegate(app);
        sim.application().run();
    }

    // Everything due now, on every queue, until nothing is left.
    void settle() { sim.runUntilIdle(); }

    // Launched (in the background unless told otherwise) with the page ready and its calls so far
    // forgotten, so that a test sees only the calls its own steps cause.
    void start(std::vector<std::string> arguments = {"--background"}) {
        launch(std::move(arguments));
        ready();
        settle();
        page().clearScripts();
    }

    platform::sim::SimWebView& page() { return *sim.webViews().at(0); }
    platform::sim::SimPanel& window() { return *sim.panels().at(0); }
    platform::sim::SimSerialQueue& storage() { return sim.serialQueue(storageLabel); }
    platform::sim::SimSerialQueue& cloud() { return sim.serialQueue(cloudLabel); }

    // The page posts a message from its main frame.
    void post(const nlohmann::json& body) { page().post(body); }
    void ready() { post({{"type", "ready"}}); }
    // A `changed` message as the page sends it while the user types.
    void type(const std::string& id, const std::string& text, std::int64_t generation) {
        post({{"type", "changed"}, {"id", id}, {"text", text}, {"generation", generation}});
    }

    std::vector<std::string> calls(std::string_view prefix) const {
        return sim.webViews().at(0)->scriptsStartingWith(prefix);
    }
    std::vector<std::string> notices() const { return calls("window.zenMirl.notice("); }
    static std::string noticeCall(const std::string& text) {
        return "window.zenMirl.notice(" + nlohmann::json(text).dump() + ")";
    }
    // The answer to typed changes once they are stored: each note's generation the store holds.
    static std::string savedCall(const std::map<std::string, std::int64_t>& generations) {
        return "window.zenMirl.saved(true, " + nlohmann::json(generations).dump() + ")";
    }

    std::filesystem::path recoveryFile() const { return app->storage().recoveryFile(); }
    std::string recoveryBytes() const { return mirl::testing::readFile(recoveryFile()); }
    // The library as the next process finds it: the recovery file with the journal beside it.
    mirl::DraftLibrary libraryOnDisk() const {
        return mirl::readLibrary(*mirl::posixFileSystem(), recoveryFile());
    }
    // The library the page was last given with a load call.
    mirl::DraftLibrary lastLoadedLibrary() const;
    // What the page was given, as it shows it: the last load with each loadChanged after it taken
    // in (a note replaces the one with its id, or comes last), in the fields the page reads.
    mirl::DraftLibrary shownLibrary() const;
    // The fields of a library that the page reads.
    static mirl::DraftLibrary shownPart(mirl::DraftLibrary library);
    // Writes a recovery file before launch.
    void writeRecovery(const std::string& bytes);
    // The id of the active note in the recovery file.
    std::string activeID() const { return libraryOnDisk().activeID; }

    mirl::testing::TempFolder temp;
    platform::sim::SimPlatform sim;
    std::shared_ptr<AppDelegate> app;
};

inline mirl::DraftLibrary AppFixture::lastLoadedLibrary() const {
    auto loads = calls("window.zenMirl.load(");
    if (loads.empty())
        throw std::runtime_error("the page was never given a library");
    std::string call = loads.back();
    std::string_view body(call);
    body.remove_prefix(std::string_view("window.zenMirl.load(").size());
    auto end = body.find(", true)");
    body = end == std::string_view::npos ? body.substr(0, body.size() - 1) : body.substr(0, end);
    return mirl::decodeLibrary(body);
}

inline mirl::DraftLibrary AppFixture::shownPart(mirl::DraftLibrary library) {
    for (auto& note : library.notes) {
        note.syncedText.reset();
        note.sharedText.reset();
        note.fileName.reset();
        note.createdDay.reset();
    }
    library.importedVersions.clear();
    library.syncedFolder.reset();
    library.syncedFolderIdentity.reset();
    return library;
}

inline mirl::DraftLibrary AppFixture::shownLibrary() const {
    const std::string_view load = "window.zenMirl.load(";
    const std::string_view changed = "window.zenMirl.loadChanged(";
    mirl::DraftLibrary shown;
    for (const auto& script : sim.webViews().at(0)->scripts) {
        std::string_view call(script.text);
        if (call.starts_with(load)) {
            call.remove_prefix(load.size());
            auto end = call.find(", true)");
            call = end == std::string_view::npos ? call.substr(0, call.size() - 1) : call.substr(0, end);
            // The placeholder before loading is no library of the store's form.
            shown =
                call == R"({"notes":[],"activeID":""})" ? mirl::DraftLibrary() : mirl::decodeLibrary(call);
        } else if (call.starts_with(changed)) {
            call.remove_prefix(changed.size());
            mirl::DraftLibrary changes = mirl::decodeLibrary(call.substr(0, call.size() - 1));
            for (auto& note : changes.notes) {
                auto same = std::find_if(shown.notes.begin(), shown.notes.end(),
                                         [&](const mirl::DraftNote& n) { return n.id == note.id; });
                if (same != shown.notes.end())
                    *same = std::move(note);
                else
                    shown.notes.push_back(std::move(note));
            }
            shown.activeID = changes.activeID;
        }
    }
    return shownPart(std::move(shown));
}

inline void AppFixture::writeRecovery(const std::string& bytes) {
    auto folder = sim.paths().applicationSupportFolders().front() / "Zenmirl";
    std::filesystem::create_directories(folder);
    mirl::testing::writeFile(folder / "library.json", bytes);
}

} // namespace zenmirl::testing
