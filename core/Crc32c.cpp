// The journal checks every record and fingerprints the whole recovery file at each compaction, so
// the sum must cost little next to the write: with SSE 4.2 it runs at several GB/s, and the table
// that stands in elsewhere at about a GB/s. zlib's crc32 (another polynomial, equally good at
// finding torn and damaged bytes) is not linked into the core, and this is a page of code.
#include "core/Crc32c.hpp"

#include <array>
#include <cstring>

namespace mirl {
namespace {

constexpr std::uint32_t polynomial = 0x82F63B78; // 0x1EDC6F41 reflected

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeTables() {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (polynomial & (0u - (crc & 1)));
        tables[0][b] = crc;
    }
    for (std::uint32_t b = 0; b < 256; ++b)
        for (std::size_t k = 1; k < 8; ++k)
            tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
    return tables;
}

constexpr auto tables = makeTables();

std::uint32_t byTable(const unsigned char* p, std::size_t n, std::uint32_t crc) {
    while (n >= 8) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= crc;
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
              tables[4][low >> 24] ^ tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^
              tables[1][(high >> 16) & 0xFF] ^ tables[0][high >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        crc = (crc >> 8) ^ tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t byInstruction(const unsigned char* p, std::size_t n,
                                                              std::uint32_t crc) {
    std::uint64_t wide = crc;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        wide = __builtin_ia32_crc32di(wide, word);
        p += 8;
        n -= 8;
    }
    crc = static_cast<std::uint32_t>(wide);
    while (n-- > 0)
        crc = __builtin_ia32_crc32qi(crc, *p++);
    return crc;
}

bool hasInstruction() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return has;
}
#endif

} // namespace

std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    crc = ~crc;
#if defined(__x86_64__)
    if (hasInstruction())
        return ~byInstruction(p, bytes.size(), crc);
#endif
    return ~byTable(p, bytes.size(), crc);
}

std::uint32_t crc32cByTable(std::string_view bytes, std::uint32_t crc) {
    return ~byTable(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ~crc);
}

} // namespace mirl
