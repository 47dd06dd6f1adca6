// Any bytes as a journal beside a recovery file (the input: a little-endian u32 length, that many
// bytes of recovery file, then the journal): reading never fails and never claims more whole
// bytes than there are; the whole part read again gives the same writes and no damage; a replay
// either refuses with the store's or the decoder's error and leaves the library as it was, or
// gives a library that encodes and decodes to itself.
#include "core/DraftJson.hpp"
#include "core/Journal.hpp"
#include "core/StoreError.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 4)
        return 0;
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::size_t(static_cast<unsigned char>(input[static_cast<std::size_t>(i)])) << (8 * i);
    if (length > input.size() - 4)
        return 0;
    const std::string_view recovery = input.substr(4, length);
    const std::string_view journal = input.substr(4 + length);
    const mirl::RecoveryFingerprint fingerprint =
        mirl::fingerprintOf(std::span<const std::string_view>(&recovery, 1));

    const mirl::JournalRead read = mirl::readJournal(journal, fingerprint);
    if (read.wholeLength > journal.size())
        std::abort();
    if (read.state == mirl::JournalRead::State::current) {
        const mirl::JournalRead whole = mirl::readJournal(journal.substr(0, read.wholeLength), fingerprint);
        if (whole.damaged || whole.writes != read.writes || whole.lastSequence != read.lastSequence ||
            whole.notes.size() != read.notes.size() || whole.wholeLength != read.wholeLength)
            std::abort();
    }

    mirl::DraftLibrary library;
    try {
        library = mirl::decodeLibrary(recovery);
    } catch (const std::system_error&) {
    }
    const mirl::DraftLibrary before = library;
    try {
        mirl::replayJournal(library, read, "library.journal");
    } catch (const std::system_error& error) {
        if (error.code().category() != mirl::decodeCategory() &&
            error.code().category() != mirl::storeCategory())
            std::abort();
        if (!(library == before))
            std::abort();
        return 0;
    }
    const std::string encoded = mirl::encodeLibrary(library);
    if (!(mirl::decodeLibrary(encoded) == library))
        std::abort();
    return 0;
}
