#pragma once

#include "core/CloudDrive.hpp"
#include "core/DraftFileIndex.hpp"
#include "core/DraftJson.hpp"
#include "core/DraftStore.hpp"
#include "tests/support/Files.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace mirl::testing {

namespace fs = std::filesystem;

// A cloud drive that serves conflict versions set up by the test and records download requests.
class FixtureCloud final : public CloudDrive {
public:
    bool keepsPlaceholders() const override { return true; }
    // A resolved version is no longer kept, as on a drive that drops what the store took in.
    void resolve(const Version& version) override {
        for (auto& [name, byID] : versions) {
            byID.erase(version.persistentIdentifier);
        }
    }
    // The versions staged here are in no listing; with none staged, there is nothing to miss.
    bool versionsShowInListing() const override {
        return std::all_of(versions.begin(), versions.end(),
                           [](const auto& file) { return file.second.empty(); });
    }
    void startDownloading(const fs::path& file) override { downloads.push_back(file.filename().string()); }
    // Off unless a test turns it on, as on a drive that keeps no discarded versions.
    bool setAside(const fs::path& file, std::string_view text) override {
        if (keepsAside) {
            setAsideTexts.emplace_back(file.filename().string(), text);
        }
        return keepsAside;
    }
    std::vector<Version> unresolvedConflictVersions(const fs::path& file) override {
        std::vector<Version> found;
        for (const auto& [id, bytes] : versions[file.filename().string()]) {
            found.push_back({id, fs::path(id)});
        }
        return found;
    }
    std::string read(const Version& version) override {
        for (auto& [name, byID] : versions) {
            if (auto it = byID.find(version.persistentIdentifier); it != byID.end()) {
                return it->second;
            }
        }
        throw std::system_error(ENOENT, std::generic_category(), "no such version");
    }

    // File name -> version identifier -> content.
    std::map<std::string, std::map<std::string, std::string>> versions;
    std::vector<std::string> downloads;
    bool keepsAside = false;
    // File name and text of each text set aside.
    std::vector<std::pair<std::string, std::string>> setAsideTexts;
};

// 1 March 2025, noon local time: every note the tests make is of that day.
inline std::chrono::system_clock::time_point fixedNow() {
    std::tm day{};
    day.tm_year = 125;
    day.tm_mon = 2;
    day.tm_mday = 1;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&day));
}

// Moves every listed stamp back so that it lies a minute before fixedNow(): the files then look
// settled to a pass, which trusts their stamps, while every real change still shows in them.
inline std::function<void(FileStamp&)> stampsLongSettled() {
    const auto shift = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now() - fixedNow() + std::chrono::minutes(1))
                           .count();
    return [shift](FileStamp& stamp) {
        stamp.modifiedNanoseconds -= shift;
        stamp.changedNanoseconds -= shift;
    };
}

inline DraftNote note(std::string id, std::string text) {
    DraftNote made;
    made.id = std::move(id);
    made.text = std::move(text);
    made.createdDay = "20250301";
    return made;
}

inline const std::string idA = "AAAAAAAA-0000-4000-8000-000000000001";
inline const std::string idB = "BBBBBBBB-0000-4000-8000-000000000002";
inline const std::string idC = "CCCCCCCC-0000-4000-8000-000000000003";

// A temporary root with a recovery file and a sync folder "Sync" in it, on the real file system.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.cloud = cloud;
        environment.now = fixedNow;
    }

    // A loaded store whose recovery file (`recoveryName` in the root) holds `library`. A library
    // has one holder at a time: a second live store, as another machine or user, needs a
    // recovery file of its own.
    DraftStore store(const DraftLibrary& library, const std::string& recoveryName = "library.json") {
        write(root / recoveryName, encodeLibrary(library));
        DraftStore made(root / recoveryName, folder, environment);
        // The library is this file alone: a journal an earlier store left beside it goes.
        fs::remove(made.journalURL());
        made.load(std::nullopt);
        return made;
    }

    DraftStore store(std::vector<DraftNote> notes, const std::string& recoveryName = "library.json") {
        DraftLibrary library;
        library.activeID = notes.empty() ? "" : notes.front().id;
        library.notes = std::move(notes);
        return store(library, recoveryName);
    }

    static void write(const fs::path& path, const std::string& bytes) { writeFile(path, bytes); }
    static std::string read(const fs::path& path) { return readFile(path); }

    // Every entry of the sync folder with its content ("/" for a folder, "->target" for a link).
    std::map<std::string, std::string> folderContents() const {
        std::map<std::string, std::string> contents;
        if (!fs::exists(folder)) {
            return contents;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_symlink()) {
                contents[name] = "->" + fs::read_symlink(entry.path()).string();
            } else if (entry.is_directory()) {
                contents[name] = "/";
            } else {
                contents[name] = read(entry.path());
            }
        }
        return contents;
    }

    // Inode and modification time: an atomic replace gives a new inode, so an unchanged pair
    // means the file was not written.
    static std::pair<ino_t, std::int64_t> identity(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }

    // The index's records as the format before stamps has them: what most tests look at.
    DraftFileIndex index() const {
        DraftFileIndex read = stampedIndex();
        for (auto& [id, record] : read.notes) {
            record.changed.reset();
            record.deletedTexts.reset();
        }
        return read;
    }
    DraftFileIndex stampedIndex() const { return decodeIndex(read(folder / std::string(indexFileName))); }

    void writeIndex(const DraftFileIndex& written) {
        fs::create_directories(folder);
        write(folder / std::string(indexFileName), encodeIndex(written));
    }

    static const DraftNote& noteWithID(const DraftStore& store, std::string_view id) {
        for (const DraftNote& candidate : store.library().notes) {
            if (candidate.id == id) {
                return candidate;
            }
        }
        throw std::logic_error("no note " + std::string(id));
    }

    TempFolder temporary;
    fs::path root = temporary.path();
    fs::path folder = root / "Sync";
    std::shared_ptr<FixtureCloud> cloud = std::make_shared<FixtureCloud>();
    DraftStoreEnvironment environment;
};

// The store error code of an operation that must fail, or a failure of the test.
template <typename Operation> std::error_code errorOf(Operation&& operation) {
    try {
        operation();
    } catch (const std::system_error& error) {
        return error.code();
    }
    ADD_FAILURE() << "expected an error";
    return {};
}

} // namespace mirl::testing
