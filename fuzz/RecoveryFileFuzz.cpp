// Any bytes as a recovery file: decoding either refuses them with the decode error or gives a
// library that encodes to bytes which decode to the same library and encode to themselves.
#include "core/DraftJson.hpp"
#include "core/StoreError.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    mirl::DraftLibrary library;
    try {
        library = mirl::decodeLibrary(bytes);
    } catch (const std::system_error& error) {
        if (error.code().category() != mirl::decodeCategory())
            std::abort();
        return 0;
    }
    const std::string encoded = mirl::encodeLibrary(library);
    const mirl::DraftLibrary again = mirl::decodeLibrary(encoded);
    if (!(again == library) || mirl::encodeLibrary(again) != encoded)
        std::abort();
    return 0;
}
