#pragma once

#include <filesystem>
#include <string_view>

namespace zenmirl::platform::linux_ {

// Replaces the file with the bytes: a temporary file with an unpredictable name in the same folder,
// flushed to disk, renamed over the target, then the folder flushed. A link under the target's name
// is replaced, never followed. Creates missing parent folders (mode 0700). Throws std::system_error
// with the errno; on failure the target is unchanged and the temporary file removed.
void replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace zenmirl::platform::linux_
