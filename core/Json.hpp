#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The JSON form shared by the recovery file, the page payload and the sync index: written by our
// own writer so the bytes are exact, read strictly.
namespace mirl {

// Writes compact JSON in the order the caller gives: no white space, "/" escaped as "\/",
// other text as raw UTF-8 with only '"', '\' and control characters escaped. The caller writes
// keys in ascending byte order; the writer places the commas and colons.
class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(std::string_view text);
    void integer(std::int64_t value);
    void boolean(bool value);
    // Inserts already-encoded JSON as one value.
    void raw(std::string_view json);
    // Makes room for about this many bytes of output at once, so that a large document is neither
    // copied while it grows nor faulted in page by page more than once.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    // The text written so far; the writer is empty afterwards.
    std::string take();

private:
    void beforeValue();

    std::string out_;
    // One entry per open object or array: whether it holds no value yet.
    std::vector<bool> empty_;
    bool afterKey_ = false;
};

// The message of a decode error without the category's suffix, for errors that add a place.
std::string decodeMessage(const std::system_error& error);

// Parses JSON text. Throws the store's decode error (decodeCategory()) for anything that is not
// one complete JSON value, including text that is not UTF-8.
nlohmann::json parseJson(std::string_view bytes);

// Strict readers of an object's members. `where` names the object in error messages. Each throws
// the decode error on a missing required key or a value of another JSON type; an optional key
// that is missing or null reads as absent.
const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key, std::string_view where);
nlohmann::json& requiredMember(nlohmann::json& object, const char* key, std::string_view where);
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key);
nlohmann::json* optionalMember(nlohmann::json& object, const char* key);
void expectObject(const nlohmann::json& value, std::string_view where);
// A string value. The non-const form moves the text out of `value`, for callers that drop the
// parsed tree afterwards.
std::string stringValue(nlohmann::json& value, std::string_view where);
std::string stringValue(const nlohmann::json& value, std::string_view where);
// An integer that fits in 64 signed bits; a number with a fraction fails.
std::int64_t integerValue(const nlohmann::json& value, std::string_view where);
bool booleanValue(const nlohmann::json& value, std::string_view where);

} // namespace mirl
