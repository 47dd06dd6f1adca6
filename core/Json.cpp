#include "core/Json.hpp"

#include "core/StoreError.hpp"
#include "core/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mirl {

// A value after a key needs no comma and leaves empty_ alone, because the key itself already
// passed through here and cleared the flag. In {"a":1,"b":2} the comma is thus placed when "b" is
// written. At the top level the stack is empty and nothing is added.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!empty_.empty()) {
        if (!empty_.back())
            out_ += ',';
        empty_.back() = false;
    }
}

void JsonWriter::beginObject() {
    beforeValue();
    out_ += '{';
    empty_.push_back(true);
}

void JsonWriter::endObject() {
    out_ += '}';
    empty_.pop_back();
}

void JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    empty_.push_back(true);
}

void JsonWriter::endArray() {
    out_ += ']';
    empty_.pop_back();
}

// The flag is set only after string() has run: set earlier, the key's own beforeValue() would
// consume it, and the key would lose its comma.
void JsonWriter::key(std::string_view name) {
    string(name);
    out_ += ':';
    afterKey_ = true;
}

namespace {

// Bytes the writer escapes: the quote, the backslash, the slash and the control characters.
constexpr auto escapedBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = table['\\'] = table['/'] = true;
    return table;
}();

void appendEscape(std::string& out, char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '"':
    case '\\':
    case '/':
        out += '\\';
        out += c;
        return;
    default:
        out += "\\u00";
        out += hex[(c >> 4) & 0xf];
        out += hex[c & 0xf];
    }
}

// Whether any of the 8 bytes in `word` needs an escape: a control character, '"', '\\' or '/'.
// Each test sets a byte's high bit where it matches; bytes of 0x80 and above never match.
bool needsEscape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    // A byte below 0x20 wraps when 0x20 is subtracted (0x1f gives 0xff), which sets its high bit,
    // while 0x41 gives 0x21 and does not. A borrow may also mark the next higher byte, but it can
    // start only at a real match. The yes-or-no answer is therefore exact, though the marked
    // positions are not.
    const std::uint64_t below0x20 = (word - ones * 0x20) & ~word;
    return ((below0x20 | zeroByte(word ^ (ones * '"')) | zeroByte(word ^ (ones * '\\')) |
             zeroByte(word ^ (ones * '/'))) &
            highs) != 0;
}

// The length of the leading run of `text` that goes out as it is.
std::size_t plainRun(const char* text, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        if (needsEscape(word))
            break;
    }
    // Finds the exact byte inside a word that matched, and also covers the last bytes when fewer
    // than eight remain.
    while (i < size && !escapedBytes[static_cast<unsigned char>(text[i])])
        ++i;
    return i;
}

} // namespace

void JsonWriter::string(std::string_view text) {
    beforeValue();
    // Grows like append would: an exact reserve per string would copy the whole output each time.
    if (out_.capacity() < out_.size() + text.size() + 2)
        out_.reserve(std::max(out_.capacity() * 2, out_.size() + text.size() + 2));
    out_ += '"';
    // Copies the runs between escapes whole, eight bytes tested at a time: most text has few escapes.
    const char* data = text.data();
    std::size_t size = text.size();
    // For a/b, the first pass copies "a", escapes the slash and steps past both, leaving one byte;
    // the second copies "b" and stops. Empty text stops on the first pass, leaving just the two
    // quotes.
    for (;;) {
        std::size_t run = plainRun(data, size);
        out_.append(data, run);
        if (run == size)
            break;
        appendEscape(out_, data[run]);
        data += run + 1;
        size -= run + 1;
    }
    out_ += '"';
}

void JsonWriter::integer(std::int64_t value) {
    beforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

// The text is not checked: anything but one complete value would break the surrounding document.
void JsonWriter::raw(std::string_view json) {
    beforeValue();
    out_ += json;
}

// Clearing the nesting state as well lets the writer start a new document even if the last one was
// left unfinished.
std::string JsonWriter::take() {
    empty_.clear();
    afterKey_ = false;
    return std::exchange(out_, {});
}

namespace {

// A key twice in one object is read one way by one program and the other way by another (the
// parser keeps one of the two without a word), so a file that has one is as ambiguous as a
// damaged one. The library's own reader builds the value; this one only remembers the keys of
// each open object, in a short list while it is small (a note's few fields), in a set once it is
// large (the index's record per note), so that the check costs next to nothing beside the parse.
class UniqueKeysReader : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
    explicit UniqueKeysReader(nlohmann::json& root) : Base(root, true) {}

    bool start_object(std::size_t elements) {
        open_.emplace_back();
        return Base::start_object(elements);
    }
    bool end_object() {
        open_.pop_back();
        return Base::end_object();
    }
    bool key(std::string& name) {
        if (!open_.back().add(name))
            throw decodeError("not valid JSON: the key \"" + name + "\" appears twice in one object");
        return Base::key(name);
    }

private:
    struct Keys {
        static constexpr std::size_t fewest = 16;
        std::vector<std::string> few;
        std::unordered_set<std::string> many;
        bool add(const std::string& name) {
            if (many.empty() && few.size() < fewest) {
                if (std::find(few.begin(), few.end(), name) != few.end())
                    return false;
                few.push_back(name);
                return true;
            }
            if (many.empty())
                many.insert(std::make_move_iterator(few.begin()), std::make_move_iterator(few.end()));
            return many.insert(name).second;
        }
    };
    std::vector<Keys> open_;
};

} // namespace

nlohmann::json parseJson(std::string_view bytes) {
    nlohmann::json root;
    UniqueKeysReader reader(root);
    try {
        nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader);
        return root;
    } catch (const nlohmann::json::parse_error& error) {
        // The library's own words name its exception classes; a person needs where and what.
        throw decodeError(error.byte > bytes.size()
                              ? "not valid JSON: the text ends early, so the file may have been cut short"
                              : "not valid JSON at byte " + std::to_string(error.byte) +
                                    (unicode::isValidUTF8(bytes) ? "" : " (the file is not UTF-8 text)"));
    } catch (const nlohmann::json::exception& error) {
        throw decodeError(error.what());
    }
}

namespace {

[[noreturn]] void wrongType(std::string_view where, const char* expected) {
    throw decodeError(std::string(where) + ": expected " + expected);
}

} // namespace

const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key, std::string_view where) {
    // find() also yields end() for a value that is not an object, so such a value is reported as a
    // missing key unless expectObject() ran first.
    auto it = object.find(key);
    if (it == object.end())
        throw decodeError(std::string(where) + ": missing key \"" + key + "\"");
    return *it;
}

nlohmann::json& requiredMember(nlohmann::json& object, const char* key, std::string_view where) {
    // The cast only undoes the const added by as_const; the object came in writable.
    return const_cast<nlohmann::json&>(requiredMember(std::as_const(object), key, where));
}

const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

nlohmann::json* optionalMember(nlohmann::json& object, const char* key) {
    return const_cast<nlohmann::json*>(optionalMember(std::as_const(object), key));
}

std::string decodeMessage(const std::system_error& error) {
    std::string message = error.what();
    std::string suffix = ": " + error.code().message();
    // A message without that ending is returned whole.
    if (message.ends_with(suffix))
        message.resize(message.size() - suffix.size());
    return message;
}

void expectObject(const nlohmann::json& value, std::string_view where) {
    if (!value.is_object())
        wrongType(where, "an object");
}

std::string stringValue(nlohmann::json& value, std::string_view where) {
    if (!value.is_string())
        wrongType(where, "a string");
    return std::move(value.get_ref<std::string&>());
}

std::string stringValue(const nlohmann::json& value, std::string_view where) {
    if (!value.is_string())
        wrongType(where, "a string");
    return value.get_ref<const std::string&>();
}

std::int64_t integerValue(const nlohmann::json& value, std::string_view where) {
    // The parser stores non-negative integers as unsigned, and is_number_integer() is true for
    // those too, hence the second test.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
        wrongType(where, "an integer within 64 bits");
    }
    if (value.is_number_float()) {
        // 3.0 is the integer 3 to a JSON reader; 3.5 is a fraction and fails.
        double number = value.get<double>();
        // The upper bound is exclusive because the largest 64-bit signed integer has no exact
        // double; 2^63 itself would overflow the cast, while -2^63 fits. An integer literal too
        // large for 64 unsigned bits is parsed as a double and is rejected by this range.
        if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63)
            return static_cast<std::int64_t>(number);
    }
    wrongType(where, "an integer");
}

bool booleanValue(const nlohmann::json& value, std::string_view where) {
    if (!value.is_boolean())
        wrongType(where, "a boolean");
    return value.get<bool>();
}

} // namespace mirl
