#pragma once

#include <cstdint>
#include <string_view>

namespace mirl {

// CRC-32C (Castagnoli), as iSCSI, ext4 and LevelDB use it: reflected, initial value and final
// xor 0xFFFFFFFF. Continues `crc`, the result of an earlier call (0 to begin), so that bytes in
// pieces give the CRC of their concatenation. Uses the processor's CRC instruction where there
// is one.
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);
// The same by table alone, as on a processor without the instruction.
std::uint32_t crc32cByTable(std::string_view bytes, std::uint32_t crc = 0);

} // namespace mirl
