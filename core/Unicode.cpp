/*
 * Answers questions about UTF-8 text that need Unicode rules: validity, normal forms, case mapping
 * and grapheme boundaries. The mapping functions and the prefix measurement first look for plain
 * ASCII and settle it without ICU; other text goes to ICU, whose error codes become exceptions.
 * Validation is a hand-written scan that calls no ICU. The two grapheme functions share one break
 * iterator per thread, pointed afresh at the text on each call.
 */
#include "core/Unicode.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

namespace mirl::unicode {
namespace {

// ICU's warning codes do not count as failures and pass through; only real errors throw.
void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

bool isASCII(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One character break iterator per thread: making one loads ICU's rules, which costs far more
// than the few characters a title needs.
icu::BreakIterator& threadIterator() {
    // If creation throws, the variable stays uninitialised and the thread's next call tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "createCharacterInstance");
        return made;
    }();
    return *iterator;
}

// The thread's character break iterator over UTF-8 text, without converting it: the iterator's
// offsets are byte offsets into `text`.
class GraphemeIterator {
public:
    // Because the iterator is shared, only one of these may be in use on a thread at a time: a
    // second would move the first onto its own text. The bytes behind `text` are not copied and
    // must outlive this object.
    explicit GraphemeIterator(std::string_view text) : iterator_(threadIterator()) {
        UErrorCode status = U_ZERO_ERROR;
        utext_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        check(status, "utext_openUTF8");
        iterator_.setText(utext_, status);
        check(status, "setText");
    }
    // A copy would close the same UText twice.
    GraphemeIterator(const GraphemeIterator&) = delete;
    GraphemeIterator& operator=(const GraphemeIterator&) = delete;
    ~GraphemeIterator() { utext_close(utext_); }

    icu::BreakIterator& operator*() { return iterator_; }

private:
    UText* utext_ = nullptr;
    icu::BreakIterator& iterator_;
};

} // namespace

bool isValidUTF8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would be the
            // surrogate U+D800.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 8F BF BF would spell U+FFFF, which fits in three bytes, and F4 90 80 80 would be
            // U+110000.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length test comes first, so a sequence cut off at the end is refused before p[1] is
        // read.
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

// UTF-8 in, UTF-8 out, without a detour through UTF-16.
static std::string normalizedUTF8(const icu::Normalizer2& normalizer, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    normalizer.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                             nullptr, status);
    check(status, "normalizeUTF8");
    return out;
}

std::string nfc(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "getNFCInstance");
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    // Text already in form C is copied unchanged. If the test itself fails, the full normalization
    // runs with a status of its own.
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status))
        return std::string(text);
    return normalizedUTF8(*normalizer, text);
}

std::string nfd(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    check(status, "getNFDInstance");
    return normalizedUTF8(*normalizer, text);
}

std::string caseFolded(std::string_view text) {
    // ASCII folds as it lower-cases.
    if (isASCII(text))
        return lowercased(text);
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    // Folding can change the length: "ß" becomes "ss", which lower-casing would leave alone.
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT,
                           icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                           status);
    check(status, "utf8Fold");
    return out;
}

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    check(status, "utf8ToLower");
    return out;
}

std::size_t graphemePrefixLength(std::string_view text, std::size_t count) {
    // Among ASCII characters only CR LF forms a cluster of two, and an ASCII character after the
    // prefix cannot extend its last cluster.
    const std::size_t ascii = std::min(text.size(), count);
    // One byte past the prefix is checked too. For "e" followed by U+0301 and a count of 1, that
    // byte is 0xCC, so the iterator decides and the answer is 3, not 1.
    const std::string_view checked = text.substr(0, std::min(text.size(), count + 1));
    if (isASCII(checked) && checked.find('\r') == std::string_view::npos)
        return ascii;
    GraphemeIterator iterator(text);
    int32_t end = (*iterator).first();
    for (std::size_t i = 0; i < count; ++i) {
        int32_t next = (*iterator).next();
        if (next == icu::BreakIterator::DONE)
            break;
        // When the text runs out early, `end` keeps the last boundary, the text's full length. A
        // count of 0 leaves it at 0.
        end = next;
    }
    return static_cast<std::size_t>(end);
}

std::size_t lastGraphemeStart(std::string_view text) {
    if (text.empty())
        return 0;
    GraphemeIterator iterator(text);
    (*iterator).last();
    // Stepping back once from the end gives the last cluster's start: for "a", "e", U+0301 the end
    // is 4 and the result 1.
    int32_t start = (*iterator).previous();
    return start == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(start);
}

} // namespace mirl::unicode
