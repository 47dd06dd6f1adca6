#include "core/LineMerge.hpp"

#include <git2.h>

namespace mirl {

namespace {

// libgit2 sets up its allocator and per-thread error state once per process; the merges of a
// pass run on helper threads, so the first of them does it and the others wait for it.
bool libgit2Ready() {
    static const bool ready = git_libgit2_init() > 0;
    return ready;
}

git_merge_file_input input(std::string_view text) {
    git_merge_file_input made;
    git_merge_file_input_init(&made, GIT_MERGE_FILE_INPUT_VERSION);
    made.ptr = text.data();
    made.size = text.size();
    return made;
}

} // namespace

std::optional<std::string> mergeLines(std::string_view base, std::string_view ours, std::string_view theirs) {
    if (ours == theirs || theirs == base) {
        return std::string(ours);
    }
    if (ours == base) {
        return std::string(theirs);
    }
    if (!libgit2Ready()) {
        return std::nullopt;
    }
    const git_merge_file_input ancestor = input(base);
    const git_merge_file_input mine = input(ours);
    const git_merge_file_input other = input(theirs);
    git_merge_file_result result{};
    const int failed = git_merge_file(&result, &ancestor, &mine, &other, nullptr);
    std::optional<std::string> merged;
    if (failed == 0 && result.automergeable && result.ptr) {
        merged.emplace(result.ptr, result.len);
    }
    git_merge_file_result_free(&result);
    return merged;
}

} // namespace mirl
