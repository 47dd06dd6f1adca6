#pragma once

#include "tests/support/Files.hpp"

#include <filesystem>

namespace zenmirl::e2e {

// A copy of the application tree (bin/zenmirl and share/zenmirl/) made for one test, so that a test
// can choose its editor page or leave it out. The executable is hard-linked where it can be (it
// finds its resources beside the path it was started from).
class AppTree {
public:
    enum class Page { real, standIn, missing };

    explicit AppTree(Page page);
    AppTree(const AppTree&) = delete;
    AppTree& operator=(const AppTree&) = delete;

    std::filesystem::path executable() const { return root_ / "bin/zenmirl"; }

private:
    // In the build tree, not in /tmp: the executable is hard-linked, which needs the same file system.
    mirl::testing::TempFolder folder_;
    std::filesystem::path root_ = folder_.path();
};

// Whether the build made the real editor page.
bool realPageBuilt();

} // namespace zenmirl::e2e
