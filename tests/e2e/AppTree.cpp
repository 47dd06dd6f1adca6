#include "tests/e2e/AppTree.hpp"

namespace zenmirl::e2e {

namespace {

// Falls back to a real copy when linking fails, for instance when the two paths are on different
// file systems.
void linkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::create_hard_link(from, to, error);
    if (error) {
        std::filesystem::copy_file(from, to);
    }
}

} // namespace

bool realPageBuilt() {
    return std::filesystem::exists(std::filesystem::path(ZENMIRL_SHARE_DIR) / "Editor/index.html");
}

AppTree::AppTree(Page page) : folder_("tree", ZENMIRL_TREES_DIR) {
    std::filesystem::create_directories(root_ / "bin");
    linkOrCopy(ZENMIRL_EXECUTABLE, executable());
    auto share = root_ / "share/zenmirl";
    std::filesystem::create_directories(share);
    std::filesystem::copy_file(std::filesystem::path(ZENMIRL_SHARE_DIR) / "StatusIcon.png",
                               share / "StatusIcon.png");
    if (page == Page::real) {
        std::filesystem::copy(std::filesystem::path(ZENMIRL_SHARE_DIR) / "Editor", share / "Editor",
                              std::filesystem::copy_options::recursive);
    } else if (page == Page::standIn) {
        std::filesystem::create_directories(share / "Editor");
        std::filesystem::copy_file(ZENMIRL_STANDIN_PAGE, share / "Editor/index.html");
    }
}

} // namespace zenmirl::e2e
