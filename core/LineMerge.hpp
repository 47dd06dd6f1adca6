#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirl {

// Merges two edits of one text, line by line, as git merges a file: `ours` and `theirs` both
// start from `base`, and the result holds the changes of both. A line is what ends in "\n" (a
// "\r" before it is part of the line, and the last line may have no "\n"); the first line is a
// line like any other. Returns nothing when the edits change the same lines, or lines next to
// each other (git takes changes that touch for one), when they add different lines
// at the same place, or when both changed a text that holds a NUL byte (git takes it for binary),
// and when the merge itself fails: a caller then keeps both texts apart. The same edit made on
// both sides merges. Safe to call from several threads at once.
std::optional<std::string> mergeLines(std::string_view base, std::string_view ours, std::string_view theirs);

} // namespace mirl
