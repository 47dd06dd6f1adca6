#include "core/ScriptJson.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mirl {

namespace {

using nlohmann::json;

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// What a byte at the start of a UTF-8 sequence allows: the sequence's length (0: it begins none)
// and the range of the second byte, which shuts out overlong forms, surrogates and code points
// above U+10FFFF.
struct Lead {
    std::uint8_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};

constexpr auto leads = [] {
    std::array<Lead, 256> table{};
    for (int c = 0xC2; c <= 0xDF; ++c)
        table[c] = {2, 0x80, 0xBF};
    for (int c = 0xE0; c <= 0xEF; ++c)
        table[c] = {3, 0x80, 0xBF};
    table[0xE0].low = 0xA0;
    table[0xED].high = 0x9F;
    for (int c = 0xF0; c <= 0xF4; ++c)
        table[c] = {4, 0x80, 0xBF};
    table[0xF0].low = 0x90;
    table[0xF4].high = 0x8F;
    return table;
}();

// The length of the well-formed UTF-8 sequence that begins at `p` (a byte of 0x80 or above), or 0.
inline std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    const Lead lead = leads[*p];
    if (lead.length == 0 || static_cast<std::size_t>(end - p) < lead.length)
        return 0;
    if (p[1] < lead.low || p[1] > lead.high)
        return 0;
    for (std::size_t i = 2; i < lead.length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return lead.length;
}

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// Not zero exactly when a byte of `x` is zero.
inline std::uint64_t zeroBytes(std::uint64_t x) {
    return (x - ones) & ~x & highs;
}

// Whether all 8 bytes are plain ASCII text that a string holds as it is: no control character,
// backslash or byte of 0x80 and above.
inline bool plainWord(std::uint64_t word) {
    const std::uint64_t below0x20 = (word - ones * 0x20) & ~word;
    return ((word | below0x20 | zeroBytes(word ^ (ones * '\\'))) & highs) == 0;
}

// Whether any of the 8 bytes is a quote or a backslash.
inline bool quoteOrBackslash(std::uint64_t word) {
    return (zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\'))) != 0;
}

// Well-formed UTF-8 without escapes or control characters as a shift-based automaton: the row of a
// byte holds, at the bit offset of each state, the offset of the state that byte leads to, so one
// step is a table load and a shift. The states: the sink for anything the careful path must look at,
// between characters, and within a sequence (how many bytes are left, and what the next may be).
namespace scan {

constexpr int stop = 0;
constexpr int between = 6;
constexpr int left1 = 12;        // one more byte of 80..BF
constexpr int left2 = 18;        // two more, the next any of 80..BF
constexpr int left2AfterE0 = 24; // two more, the next A0..BF (no overlong form)
constexpr int left2AfterED = 30; // two more, the next 80..9F (no surrogate)
constexpr int left3 = 36;        // three more, the next any of 80..BF
constexpr int left3AfterF0 = 42; // three more, the next 90..BF (no overlong form)
constexpr int left3AfterF4 = 48; // three more, the next 80..8F (nothing past U+10FFFF)

constexpr int next(int state, int byte) {
    const bool continuation = byte >= 0x80 && byte <= 0xBF;
    switch (state) {
    case between:
        if (byte < 0x80)
            return byte < 0x20 || byte == '"' || byte == '\\' ? stop : between;
        if (byte >= 0xC2 && byte <= 0xDF)
            return left1;
        if (byte == 0xE0)
            return left2AfterE0;
        if (byte == 0xED)
            return left2AfterED;
        if (byte >= 0xE1 && byte <= 0xEF)
            return left2;
        if (byte == 0xF0)
            return left3AfterF0;
        if (byte == 0xF4)
            return left3AfterF4;
        if (byte >= 0xF1 && byte <= 0xF3)
            return left3;
        return stop;
    case left1:
        return continuation ? between : stop;
    case left2:
        return continuation ? left1 : stop;
    case left2AfterE0:
        return byte >= 0xA0 && byte <= 0xBF ? left1 : stop;
    case left2AfterED:
        return byte >= 0x80 && byte <= 0x9F ? left1 : stop;
    case left3:
        return continuation ? left2 : stop;
    case left3AfterF0:
        return byte >= 0x90 && byte <= 0xBF ? left2 : stop;
    case left3AfterF4:
        return byte >= 0x80 && byte <= 0x8F ? left2 : stop;
    default:
        return stop;
    }
}

constexpr auto rows = [] {
    std::array<std::uint64_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int state = between; state <= left3AfterF4; state += 6)
            table[byte] |= static_cast<std::uint64_t>(next(state, byte)) << state;
    return table;
}();

constexpr std::size_t block = 16;

} // namespace scan

// Moves over text that needs no change: plain ASCII eight bytes at a time, other well-formed UTF-8
// sixteen at a time. Stops between two characters, within a block of the first byte that needs a
// careful look (an escape, a control character, a byte that begins no sequence), or near the end.
const unsigned char* cleanPrefix(const unsigned char* p, const unsigned char* end) {
    auto plainNext = [&] { return end - p >= 8 && plainWord(load(p)); };
    for (;;) {
        while (plainNext())
            p += 8;
        std::uint64_t state = scan::between;
        bool plainAgain = false;
        while (static_cast<std::size_t>(end - p) >= scan::block) {
            std::uint64_t next = state;
#pragma GCC unroll 16
            for (std::size_t i = 0; i < scan::block; ++i)
                next = scan::rows[p[i]] >> (next & 63);
            if ((next & 63) == scan::stop)
                break;
            state = next;
            p += scan::block;
            if ((state & 63) == scan::between && plainNext()) {
                plainAgain = true;
                break;
            }
        }
        if (plainAgain)
            continue;
        if ((state & 63) != scan::between) {
            // Back to the first byte of the sequence the last block ended within.
            while ((p[-1] & 0xC0) == 0x80)
                --p;
            --p;
        }
        return p;
    }
}

inline int hexDigit(std::uint32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The code unit of the \uXXXX escape at `p`, or -1 when the six units before `end` are none.
template <class Unit> long escapedUnit(const Unit* p, const Unit* end) {
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
        return -1;
    long unit = 0;
    for (int i = 2; i < 6; ++i) {
        int digit = hexDigit(p[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Writes the UTF-8 form of `cp` at `o` and returns the end of it.
inline char* putUTF8(char* o, std::uint32_t cp) {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | (cp >> 6));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (cp >> 12));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return o;
}

void appendUTF8(std::string& out, std::uint32_t cp) {
    char bytes[4];
    out.append(bytes, putUTF8(bytes, cp) - bytes);
}

// The code point of the escape at `p` (a backslash before `close`), U+FFFD for a lone surrogate,
// or -1 when it breaks the rules; moves past it.
template <class Unit> long escapedCodePoint(const Unit*& p, const Unit* close) {
    long cp;
    switch (p[1]) {
    case '"':
    case '\\':
    case '/':
        cp = p[1];
        break;
    case 'b':
        cp = '\b';
        break;
    case 'f':
        cp = '\f';
        break;
    case 'n':
        cp = '\n';
        break;
    case 'r':
        cp = '\r';
        break;
    case 't':
        cp = '\t';
        break;
    case 'u': {
        long unit = escapedUnit(p, close);
        if (unit < 0)
            return -1;
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high) {
            long next = escapedUnit(p + 6, close);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                p += 12;
                return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            }
        }
        p += 6;
        return high || low ? 0xFFFD : unit;
    }
    default:
        return -1;
    }
    p += 2;
    return cp;
}

// The JSON reader over UTF-8 bytes (unsigned char) or UTF-16 code units (std::uint16_t).
template <class Unit> class Reader {
public:
    Reader(const Unit* text, std::size_t size) : p_(text), end_(text + size) {}

    std::optional<json> document();

private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (p_[i] != static_cast<unsigned char>(word[i]))
                return false;
        p_ += word.size();
        return true;
    }
    bool byteOrderMark();
    const Unit* closingQuote(const Unit* p) const;
    bool string(std::string& out);
    bool number(json& value);
    bool key(json& object, json*& slot);

    const Unit* p_;
    const Unit* end_;
};

template <> bool Reader<unsigned char>::byteOrderMark() {
    return literal("\xEF\xBB\xBF");
}

template <> bool Reader<std::uint16_t>::byteOrderMark() {
    if (p_ == end_ || *p_ != 0xFEFF)
        return false;
    ++p_;
    return true;
}

// The quote that ends the string whose text begins at `p`, or null when the input ends first.
template <> const unsigned char* Reader<unsigned char>::closingQuote(const unsigned char* p) const {
    for (;;) {
        while (end_ - p >= 8 && !quoteOrBackslash(load(p)))
            p += 8;
        while (p < end_ && *p != '"' && *p != '\\')
            ++p;
        if (p == end_)
            return nullptr;
        if (*p == '"')
            return p;
        // A backslash and the byte it escapes; the escape's own rules are checked as it is decoded.
        if (end_ - p < 2)
            return nullptr;
        p += 2;
    }
}

// A string at the opening quote. The text between escapes and repairs goes onto `out` in whole
// runs, so clean text is read once to validate it and copied once.
template <> bool Reader<unsigned char>::string(std::string& out) {
    const unsigned char* p = p_ + 1;
    const unsigned char* close = closingQuote(p);
    if (!close)
        return false;
    // Decoding never makes the text longer, except where a stray byte becomes three.
    out.reserve(static_cast<std::size_t>(close - p));
    const unsigned char* run = p;
    auto flush = [&](const unsigned char* to) { out.append(reinterpret_cast<const char*>(run), to - run); };
    const unsigned char* careful = p;
    while (p < close) {
        // Past the block where the last careful look began, the fast scan takes over again.
        if (p >= careful) {
            p = cleanPrefix(p, close);
            careful = p + scan::block;
            if (p == close)
                break;
        }
        const unsigned char c = *p;
        if (c >= 0x80) {
            if (std::size_t length = sequenceLength(p, close)) {
                p += length;
                continue;
            }
            flush(p);
            out += replacement;
            run = ++p;
        } else if (c == '\\') {
            flush(p);
            long cp = escapedCodePoint(p, close);
            if (cp < 0)
                return false;
            appendUTF8(out, static_cast<std::uint32_t>(cp));
            run = p;
        } else if (c == 0) {
            flush(p);
            out += replacement;
            run = ++p;
        } else if (c < 0x20) {
            return false;
        } else {
            ++p;
        }
    }
    flush(close);
    p_ = close + 1;
    return true;
}

// A string at the opening quote, from UTF-16: each unit is written out as UTF-8 once, into room
// measured on the way to the closing quote (never less than the text needs).
template <> bool Reader<std::uint16_t>::string(std::string& out) {
    const std::uint16_t* p = p_ + 1;
    const std::uint16_t* close = p;
    std::size_t room = 0;
    for (;;) {
        if (close == end_)
            return false;
        const std::uint16_t u = *close;
        if (u == '"')
            break;
        if (u == '\\') {
            if (end_ - close < 2)
                return false;
            room += 2;
            close += 2;
            continue;
        }
        // A NUL becomes U+FFFD; a lone surrogate too; a pair takes four bytes for its two units.
        room += u == 0 ? 3 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        ++close;
    }
    out.resize(room);
    char* o = out.data();
    auto plain = [](std::uint16_t u) { return u >= 0x20 && u < 0x80 && u != '\\'; };
    auto wide = [](std::uint16_t u) { return u >= 0x800 && (u < 0xD800 || u > 0xDFFF); };
    while (p < close) {
        // Runs of plain ASCII and of three-byte characters (most CJK text) go out in tight loops.
        if (plain(*p)) {
            do
                *o++ = static_cast<char>(*p++);
            while (p < close && plain(*p));
            continue;
        }
        if (wide(*p)) {
            do {
                const std::uint16_t u = *p++;
                o[0] = static_cast<char>(0xE0 | (u >> 12));
                o[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                o[2] = static_cast<char>(0x80 | (u & 0x3F));
                o += 3;
            } while (p < close && wide(*p));
            continue;
        }
        const std::uint16_t u = *p;
        if (u < 0x80) {
            if (u == '\\') {
                long cp = escapedCodePoint(p, close);
                if (cp < 0)
                    return false;
                o = putUTF8(o, static_cast<std::uint32_t>(cp));
                continue;
            }
            if (u < 0x20) {
                if (u != 0)
                    return false;
                o = putUTF8(o, 0xFFFD);
            } else {
                *o++ = static_cast<char>(u);
            }
            ++p;
        } else if (u < 0xD800 || u > 0xDFFF) {
            o = putUTF8(o, u);
            ++p;
        } else if (u <= 0xDBFF && close - p >= 2 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            o = putUTF8(o, 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (p[1] - 0xDC00u));
            p += 2;
        } else {
            o = putUTF8(o, 0xFFFD);
            ++p;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    p_ = close + 1;
    return true;
}

// A number at its first unit. The grammar is checked here; the value is made as nlohmann makes it
// (unsigned for a whole number without a sign, signed with one, floating point for a fraction, an
// exponent or a whole number beyond 64 bits; one that overflows a double is refused).
template <class Unit> bool Reader<Unit>::number(json& value) {
    const Unit* start = p_;
    const Unit* p = p_;
    auto digits = [&] {
        const Unit* from = p;
        while (p < end_ && *p >= '0' && *p <= '9')
            ++p;
        return p != from;
    };
    const bool negative = p < end_ && *p == '-';
    if (negative)
        ++p;
    if (p < end_ && *p == '0')
        ++p;
    else if (!digits())
        return false;
    bool whole = true;
    if (p < end_ && *p == '.') {
        ++p;
        if (!digits())
            return false;
        whole = false;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end_ && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return false;
        whole = false;
    }
    p_ = p;
    const Unit* first = start + (negative ? 1 : 0);
    if (whole && p - first <= 18) {
        std::uint64_t magnitude = 0;
        for (const Unit* d = first; d < p; ++d)
            magnitude = magnitude * 10 + (*d - '0');
        if (negative)
            value = -static_cast<std::int64_t>(magnitude);
        else
            value = magnitude;
        return true;
    }
    // The grammar held, so every unit is ASCII.
    std::string token(start, p);
    value = json::parse(token, nullptr, false);
    return !value.is_discarded();
}

// A member's key and colon; `slot` becomes the place of its value (a repeated key's place again).
template <class Unit> bool Reader<Unit>::key(json& object, json*& slot) {
    skipSpace();
    if (p_ == end_ || *p_ != '"')
        return false;
    std::string name;
    if (!string(name))
        return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':')
        return false;
    ++p_;
    slot = &object.get_ref<json::object_t&>()[std::move(name)];
    return true;
}

template <class Unit> std::optional<json> Reader<Unit>::document() {
    // A byte-order mark may lead the text.
    byteOrderMark();
    json root;
    // The open objects and arrays, innermost last. Each is the last value of the one before it, so
    // none of them moves while it is open.
    std::vector<json*> open;
    json* slot = &root;
    for (;;) {
        skipSpace();
        if (p_ == end_)
            return std::nullopt;
        switch (*p_) {
        case '{':
            ++p_;
            *slot = json::object();
            skipSpace();
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                break;
            }
            open.push_back(slot);
            if (!key(*slot, slot))
                return std::nullopt;
            continue;
        case '[': {
            ++p_;
            *slot = json::array();
            skipSpace();
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                break;
            }
            open.push_back(slot);
            auto& array = slot->get_ref<json::array_t&>();
            slot = &array.emplace_back();
            continue;
        }
        case '"': {
            std::string text;
            if (!string(text))
                return std::nullopt;
            *slot = std::move(text);
            break;
        }
        case 't':
            if (!literal("true"))
                return std::nullopt;
            *slot = true;
            break;
        case 'f':
            if (!literal("false"))
                return std::nullopt;
            *slot = false;
            break;
        case 'n':
            if (!literal("null"))
                return std::nullopt;
            *slot = nullptr;
            break;
        default:
            if (!number(*slot))
                return std::nullopt;
        }
        // A value is complete: close what it completes, then find the place of the next one.
        for (;;) {
            skipSpace();
            if (open.empty()) {
                if (p_ != end_)
                    return std::nullopt;
                return std::optional<json>(std::move(root));
            }
            if (p_ == end_)
                return std::nullopt;
            json& container = *open.back();
            const bool object = container.is_object();
            if (*p_ == ',') {
                ++p_;
                if (object) {
                    if (!key(container, slot))
                        return std::nullopt;
                } else {
                    slot = &container.get_ref<json::array_t&>().emplace_back();
                }
                break;
            }
            if (*p_ != static_cast<Unit>(object ? '}' : ']'))
                return std::nullopt;
            ++p_;
            open.pop_back();
        }
    }
}

} // namespace

std::optional<nlohmann::json> parseScriptJson(std::string_view text) {
    return Reader<unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()).document();
}

std::optional<nlohmann::json> parseScriptJson(std::span<const std::uint16_t> text) {
    return Reader<std::uint16_t>(text.data(), text.size()).document();
}

} // namespace mirl
