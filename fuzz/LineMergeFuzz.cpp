// Any three UTF-8 texts as a base and two edits of it (separated by 0x1E bytes): a merge either
// fails or gives UTF-8 text made of whole lines of the two edits, and the same for either side
// as ours.
#include "core/LineMerge.hpp"
#include "core/Unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

// The lines of a text, each without its "\n", so that a last line without one is the same line.
std::set<std::string_view> linesOf(std::string_view text) {
    std::set<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.insert(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\x1e');
    const std::size_t second = first == std::string_view::npos ? first : input.find('\x1e', first + 1);
    if (second == std::string_view::npos || !mirl::unicode::isValidUTF8(input))
        return 0;
    const std::string_view base = input.substr(0, first);
    const std::string_view ours = input.substr(first + 1, second - first - 1);
    const std::string_view theirs = input.substr(second + 1);
    const std::optional<std::string> merged = mirl::mergeLines(base, ours, theirs);
    if (mirl::mergeLines(base, theirs, ours).has_value() != merged.has_value())
        std::abort();
    if (!merged)
        return 0;
    if (!mirl::unicode::isValidUTF8(*merged))
        std::abort();
    const std::set<std::string_view> ourLines = linesOf(ours), theirLines = linesOf(theirs);
    for (std::string_view line : linesOf(*merged)) {
        if (!ourLines.contains(line) && !theirLines.contains(line))
            std::abort();
    }
    return 0;
}
