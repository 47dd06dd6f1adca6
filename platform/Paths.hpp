#pragma once

#include <filesystem>
#include <vector>

namespace zenmirl::platform {

// The folders the application keeps its files in. Values are computed once; reading them is cheap
// and allowed on any thread.
class Paths {
public:
    virtual ~Paths() = default;

    // The user's application-data folders, the preferred one first; empty when the user has none.
    // The legacy note "Zenmirl/draft.txt" and the recovery file live in the first.
    virtual std::vector<std::filesystem::path> applicationSupportFolders() const = 0;

    // The user's home folder.
    virtual std::filesystem::path homeFolder() const = 0;

    // The sync folder used while the setting `syncFolder` is absent.
    virtual std::filesystem::path defaultSyncFolder() const = 0;

    // The platform's temporary folder (trigger report).
    virtual std::filesystem::path temporaryFolder() const = 0;

    // The folder the self-test modes write their results to.
    virtual std::filesystem::path selfTestFolder() const = 0;
};

} // namespace zenmirl::platform
