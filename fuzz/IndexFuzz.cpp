// Any bytes as the sync folder's index: decoding refuses them with the decode error or gives an
// index that round-trips; validIndex decides without failing, and an index it accepts has no two
// file names with one name key.
#include "core/DraftFileIndex.hpp"
#include "core/StoreError.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    mirl::DraftFileIndex index;
    try {
        index = mirl::decodeIndex(bytes);
    } catch (const std::system_error& error) {
        if (error.code().category() != mirl::decodeCategory())
            std::abort();
        return 0;
    }
    const std::string encoded = mirl::encodeIndex(index);
    if (!(mirl::decodeIndex(encoded) == index))
        std::abort();
    if (!mirl::validIndex(index))
        return 0;
    std::set<std::string> keys;
    for (const auto& [id, record] : index.notes) {
        const std::string key = mirl::nameKey(record.fileName);
        if (!keys.insert(key).second || mirl::nameKey(key) != key)
            std::abort();
    }
    return 0;
}
