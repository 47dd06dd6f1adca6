/*
 * Supplies the drive for when no cloud drive is at work: it reports no conflict versions, and its
 * requests do nothing.
 */
#include "core/CloudDrive.hpp"

namespace mirl {

namespace {

class LocalCloudDrive final : public CloudDrive {
public:
    void startDownloading(const std::filesystem::path&) override {}
    std::vector<Version> unresolvedConflictVersions(const std::filesystem::path&) override { return {}; }
    std::string read(const Version&) override { return {}; }
};

} // namespace

// The static is built once, on the first call, and shared by every caller.
std::shared_ptr<CloudDrive> localCloudDrive() {
    static const auto drive = std::make_shared<LocalCloudDrive>();
    return drive;
}

} // namespace mirl
