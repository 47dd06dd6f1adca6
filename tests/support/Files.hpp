#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The files a test or a benchmark sets up and reads back, shared by tests/ and bench/.
namespace mirl::testing {

// A fresh folder, removed with everything in it when the object goes. Made with mkdtemp under `parent`
// (the system's temporary folder unless told), named `prefix` and six random characters, so that tests
// running at once never meet each other's files.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "zenmirl-test",
                        const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The file's bytes. Throws when it cannot be read, so that a missing file is never taken for an empty one.
std::string readFile(const std::filesystem::path& file);
// The file's bytes, or "" when it cannot be read: for a condition polled while the file may not be
// there yet, and for the log shown beside a failure.
std::string readFileOrEmpty(const std::filesystem::path& file);
// Replaces the file's bytes, making the folders above it first. Throws when it cannot be written, so
// that a test never runs on a set-up that did not happen.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace mirl::testing
