#pragma once

#include <cstdint>

namespace mirl {

// One folded range of a note's text as the editor page reports it. The numbers are the page's own
// units; the store only keeps them, compares them and hands them back.
struct DraftFold {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool collapsed = false;

    bool operator==(const DraftFold&) const = default;
};

} // namespace mirl
