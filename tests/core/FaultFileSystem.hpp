#pragma once

#include "core/PosixFileSystem.hpp"
#include "core/StoreError.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirl::testing {

// Thrown where the process would have died. Nothing in the store catches it, so the files are
// left exactly as a crash at that step would leave them.
struct SimulatedCrash {};

// The real POSIX file system with faults on request. Every step it takes (each public operation,
// and each step inside an atomic replace or a move) is counted; a rule can make one of them fail
// with an errno, or stop there as a crash.
class FaultFileSystem : public PosixFileSystem {
public:
    enum class Step {
        readFile,
        exists,
        listFolder,
        createFolders,
        creationDate,
        createTemporary,
        openUnnamed,
        write,
        syncFile,
        nameTemporary,
        rename,
        syncFolder,
        renameNoReplace,
        hardLink,
        unlink,
        plainRename,
        stampAt,
        openForAppend,
        append,
        syncData,
        truncate,
    };

    // The `nth` step of this kind from now on (counting from 0) fails with `error`.
    void fail(Step step, int error, std::size_t nth = 0) {
        rules_.push_back({step, error, seen(step) + nth, false});
    }
    // The first step of any of these kinds from now on fails with `error`: a write fails, whether
    // it goes to the journal or to the recovery file.
    void failFirstOf(std::vector<Step> steps, int error) { anyOf_.push_back({std::move(steps), error}); }
    // Every step of this kind fails with `error`, as on a file system that lacks a feature.
    void failAlways(Step step, int error) { rules_.push_back({step, error, 0, true}); }
    // The `n`th step of any kind from now on (counting from 0) throws SimulatedCrash.
    void crashAtStep(std::size_t n) { crashAt_ = history_.size() + n; }
    void stopCrashing() {
        std::lock_guard<std::mutex> held(mutex_);
        crashAt_.reset();
        crashed_ = false;
    }
    // The `n`th step of any kind from now on (counting from 0) fails with `error`.
    void failAtStep(std::size_t n, int error) { failAt_ = {history_.size() + n, error}; }
    void stopFailing() { failAt_.reset(); }
    // Applied to every stamp the file system gives (listed entries, files read and written, the
    // check before a conditional replace), to play a file system with another clock.
    std::function<void(FileStamp&)> restamp;
    // Applied to every listing, to play a folder read while another writer renames files in it.
    std::function<void(std::vector<FolderEntry>&)> alterListing;
    // Called as a conditional replace begins, to play another writer that puts its own file in place
    // while the caller still works from what it read.
    std::function<void(const std::filesystem::path&)> beforeReplacingIfUnchanged;
    // When an append fails or crashes by a rule, this many of its first bytes are written first.
    std::size_t tornAppend = 0;
    // Names this file system refuses to create, with the errno it gives, as FAT refuses some
    // characters: a write or move that would bring an entry of such a name into being fails.
    std::map<std::string, int> refusedNames;
    // Creation dates to report instead of the file system's.
    std::map<std::filesystem::path, std::optional<std::chrono::system_clock::time_point>> creationDates;

    // Every step taken so far, in order.
    const std::vector<Step>& history() const { return history_; }
    std::size_t count(Step step) const { return seen(step); }

    std::string readFile(const std::filesystem::path& path, LinkRule links,
                         std::optional<FileStamp>* stamp = nullptr) override {
        take(Step::readFile);
        std::string bytes = PosixFileSystem::readFile(path, links, stamp);
        if (stamp)
            restamped(*stamp);
        return bytes;
    }
    using PosixFileSystem::replaceFileIfUnchanged;
    std::optional<FileStamp> replaceFileIfUnchanged(const std::filesystem::path& path,
                                                    std::span<const std::string_view> pieces,
                                                    const std::optional<FileStamp>& expected) override {
        if (beforeReplacingIfUnchanged)
            beforeReplacingIfUnchanged(path);
        std::optional<FileStamp> written = PosixFileSystem::replaceFileIfUnchanged(path, pieces, expected);
        restamped(written);
        return written;
    }
    // The steps are one sequence, which the rules count along and a crash sweep walks step by step.
    bool usableFromThreads() const override { return threads; }
    // Lets the store use the file system from several threads (the read-ahead, the moves beside the
    // recovery file's write): the steps are then one sequence in the order the threads take them,
    // and a crash stops the later steps of every thread, as the end of the process would.
    bool threads = false;
    bool exists(const std::filesystem::path& path, LinkRule links) override {
        take(Step::exists);
        return PosixFileSystem::exists(path, links);
    }
    std::vector<FolderEntry> listFolder(const std::filesystem::path& folder) override {
        take(Step::listFolder);
        std::vector<FolderEntry> entries = PosixFileSystem::listFolder(folder);
        for (FolderEntry& entry : entries)
            restamped(entry.stamp);
        if (alterListing)
            alterListing(entries);
        return entries;
    }
    void createFolders(const std::filesystem::path& folder) override {
        take(Step::createFolders);
        PosixFileSystem::createFolders(folder);
    }
    std::optional<std::chrono::system_clock::time_point> creationDate(const std::filesystem::path& path,
                                                                      LinkRule links) override {
        take(Step::creationDate);
        if (auto date = creationDates.find(path); date != creationDates.end())
            return date->second;
        return PosixFileSystem::creationDate(path, links);
    }

    std::unique_ptr<AppendFile> openForAppend(const std::filesystem::path& path) override {
        take(Step::openForAppend);
        return std::make_unique<FaultAppendFile>(*this, PosixFileSystem::openForAppend(path));
    }

protected:
    int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary) override {
        take(Step::createTemporary);
        return PosixFileSystem::createTemporary(target, temporary);
    }
    void writeAll(int fd, std::span<const std::string_view> pieces) override {
        take(Step::write);
        PosixFileSystem::writeAll(fd, pieces);
    }
    void syncFile(int fd) override {
        take(Step::syncFile);
        PosixFileSystem::syncFile(fd);
    }
    void nameTemporary(int fd, const std::filesystem::path& target,
                       std::filesystem::path& temporary) override {
        take(Step::nameTemporary);
        PosixFileSystem::nameTemporary(fd, target, temporary);
    }
    void renameOver(const std::filesystem::path& from, const std::filesystem::path& to) override {
        take(Step::rename);
        if (auto refused = refusedNames.find(to.filename().string()); refused != refusedNames.end())
            throw systemError(refused->second, "rename (name refused)");
        PosixFileSystem::renameOver(from, to);
    }
    void syncFolder(const std::filesystem::path& folder) override {
        take(Step::syncFolder);
        PosixFileSystem::syncFolder(folder);
    }
    std::optional<FileStamp> stampAt(const std::filesystem::path& path) override {
        take(Step::stampAt);
        std::optional<FileStamp> stamp = PosixFileSystem::stampAt(path);
        restamped(stamp);
        return stamp;
    }
    int openUnnamed(const std::filesystem::path& folder) override {
        if (auto error = injected(Step::openUnnamed)) {
            errno = *error;
            return -1;
        }
        return PosixFileSystem::openUnnamed(folder);
    }
    int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (auto error = injected(Step::renameNoReplace))
            return *error;
        if (auto refused = refusedNames.find(to.filename().string()); refused != refusedNames.end())
            return refused->second;
        return PosixFileSystem::renameNoReplace(from, to);
    }
    int hardLink(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (auto error = injected(Step::hardLink))
            return *error;
        return PosixFileSystem::hardLink(from, to);
    }
    int unlinkEntry(const std::filesystem::path& path) override {
        if (auto error = injected(Step::unlink))
            return *error;
        return PosixFileSystem::unlinkEntry(path);
    }
    int plainRename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (auto error = injected(Step::plainRename))
            return *error;
        return PosixFileSystem::plainRename(from, to);
    }

private:
    // Each step of appending is one of the file system's steps, counted and faulted with the rest.
    class FaultAppendFile final : public AppendFile {
    public:
        FaultAppendFile(FaultFileSystem& owner, std::unique_ptr<AppendFile> file)
            : owner_(owner), file_(std::move(file)) {}
        void append(std::span<const std::string_view> pieces) override {
            try {
                owner_.take(Step::append);
            } catch (...) {
                // A write cut short: the first bytes reached the file before the failure or crash.
                if (owner_.tornAppend > 0) {
                    std::string written;
                    for (std::string_view piece : pieces)
                        written += piece;
                    written.resize(std::min(written.size(), owner_.tornAppend));
                    std::string_view part = written;
                    file_->append(std::span<const std::string_view>(&part, 1));
                }
                throw;
            }
            file_->append(pieces);
        }
        void syncData() override {
            owner_.take(Step::syncData);
            file_->syncData();
        }
        void truncate(std::uint64_t size) override {
            owner_.take(Step::truncate);
            file_->truncate(size);
        }
        std::uint64_t size() override { return file_->size(); }

    private:
        FaultFileSystem& owner_;
        std::unique_ptr<AppendFile> file_;
    };

    struct Rule {
        Step step;
        int error;
        std::size_t occurrence;
        bool always;
    };

    std::size_t seen(Step step) const {
        std::size_t n = 0;
        for (Step taken : history_)
            n += taken == step;
        return n;
    }

    // Records the step; returns the errno it is to fail with, if any, or stops as a crash.
    std::optional<int> injected(Step step) {
        std::lock_guard<std::mutex> held(mutex_);
        std::size_t index = seen(step);
        if (crashed_)
            throw SimulatedCrash{};
        if (crashAt_ && *crashAt_ == history_.size()) {
            crashed_ = threads;
            throw SimulatedCrash{};
        }
        history_.push_back(step);
        if (failAt_ && failAt_->first + 1 == history_.size())
            return failAt_->second;
        for (auto rule = anyOf_.begin(); rule != anyOf_.end(); ++rule) {
            if (std::find(rule->first.begin(), rule->first.end(), step) != rule->first.end()) {
                const int error = rule->second;
                anyOf_.erase(rule);
                return error;
            }
        }
        for (const Rule& rule : rules_)
            if (rule.step == step && (rule.always || rule.occurrence == index))
                return rule.error;
        return std::nullopt;
    }

    void restamped(std::optional<FileStamp>& stamp) const {
        if (restamp && stamp)
            restamp(*stamp);
    }

    void take(Step step) {
        if (auto error = injected(step))
            throw systemError(*error, "injected fault");
    }

    std::vector<Rule> rules_;
    std::vector<Step> history_;
    std::optional<std::size_t> crashAt_;
    bool crashed_ = false;
    std::mutex mutex_;
    std::optional<std::pair<std::size_t, int>> failAt_;
    std::vector<std::pair<std::vector<Step>, int>> anyOf_;
};

} // namespace mirl::testing
