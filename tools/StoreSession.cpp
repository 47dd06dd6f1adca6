/*
 * Turns one request line into one answer line: it parses the line, finds the op, checks the
 * session's state, runs the handler and maps whatever is thrown to an error code. The field
 * readers are called back by the handlers and report bad input as RequestError, which keeps a
 * caller's mistake apart from a damaged library.
 */
#include "tools/StoreSession.hpp"

#include "core/DraftJson.hpp"
#include "core/StoreError.hpp"
#include "core/Unicode.hpp"

#include <cstring>

namespace zenmirl::store {
namespace {

// Messages may carry paths, which need not be UTF-8; the answer must stay valid JSON.
std::string printable(std::string text) {
    if (!mirl::unicode::isValidUTF8(text))
        for (char& c : text)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
    return text;
}

std::string failure(const std::string& code, const std::string& message) {
    mirl::JsonWriter out;
    out.beginObject();
    out.key("error");
    out.string(code);
    out.key("message");
    out.string(printable(message));
    out.key("ok");
    out.boolean(false);
    out.endObject();
    return out.take();
}

std::string errorCodeName(const std::error_code& code) {
    // The category is compared first, because the same number means different things in different
    // categories.
    if (code.category() == mirl::storeCategory())
        return mirl::storeErrorName(static_cast<mirl::StoreError>(code.value()));
    if (code.category() == mirl::decodeCategory())
        return "decode";
    // Number 2 gives "ENOENT"; a number without a name gives a null pointer and falls through to
    // "EIO".
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        if (const char* name = ::strerrorname_np(code.value()))
            return name;
    return "EIO";
}

// Decode errors from reading a request's own fields are request errors, not library ones.
template <typename Read> auto field(Read read) {
    try {
        return read();
    } catch (const std::system_error& error) {
        // Other errors keep their own code. The RequestError from `member` is no system_error and
        // passes this catch untouched.
        if (error.code().category() != mirl::decodeCategory())
            throw;
        throw RequestError(mirl::decodeMessage(error));
    }
}

// The result refers into `request` and must not outlive it. A null value counts as present and is
// left to the caller to judge.
const nlohmann::json& member(const nlohmann::json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end())
        throw RequestError(std::string("missing field \"") + key + "\"");
    return *it;
}

} // namespace

std::string textField(const nlohmann::json& request, const char* key) {
    return field([&] { return mirl::stringValue(member(request, key), key); });
}

std::int64_t integerField(const nlohmann::json& request, const char* key) {
    return field([&] { return mirl::integerValue(member(request, key), key); });
}

std::optional<std::vector<mirl::DraftFold>> foldsField(const nlohmann::json& request, const char* key) {
    const nlohmann::json* value = mirl::optionalMember(request, key);
    if (!value)
        return std::nullopt;
    return field([&] { return mirl::decodeFolds(*value); });
}

std::vector<std::string> textListField(const nlohmann::json& request, const char* key) {
    const nlohmann::json& value = member(request, key);
    // Checked before the loop because iterating a lone JSON value yields that value itself:
    // "ids":"a" would pass for a list of one.
    if (!value.is_array())
        throw RequestError(std::string(key) + ": expected an array");
    std::vector<std::string> texts;
    for (const nlohmann::json& item : value)
        texts.push_back(field([&] { return mirl::stringValue(item, key); }));
    return texts;
}

// Nothing is rolled back when a handler throws; what it had already changed in the session stays.
std::string answer(StoreSession& session, const Requests& requests, std::string_view line) {
    try {
        nlohmann::json request;
        try {
            request = mirl::parseJson(line);
        } catch (const std::system_error& error) {
            // Converted here, since the outer handler would report a decode error as "decode", the
            // code for a damaged library.
            throw RequestError("not JSON: " + mirl::decodeMessage(error));
        }
        if (!request.is_object())
            throw RequestError("a request is a JSON object");
        std::string op = textField(request, "op");
        auto kind = requests.find(op);
        if (kind == requests.end())
            throw RequestError("unknown op \"" + op + "\"");
        // Must come before the `loaded` check: a load refused by the lock leaves `loaded` false as
        // well, and "notLoaded" would hide who holds the library.
        if (kind->second.changes && session.lockedBy)
            return failure("locked", *session.lockedBy + "; nothing is changed or written");
        if (kind->second.changes && !session.loaded)
            return failure("notLoaded", "the library was not read; nothing is changed or written");
        mirl::JsonWriter out;
        out.beginObject();
        kind->second.run(session, request, out);
        // Written only after the handler returned, so a failed request cannot carry a true "ok".
        out.key("ok");
        out.boolean(true);
        out.endObject();
        return out.take();
    } catch (const RequestError& error) {
        // This handler and the next must precede the one for std::exception, their common base,
        // which would answer "EIO" for both.
        return failure("request", error.what());
    } catch (const std::system_error& error) {
        return failure(errorCodeName(error.code()), error.what());
    } catch (const std::exception& error) {
        // Exceptions without an error code, such as a failed allocation, end here.
        return failure("EIO", error.what());
    }
}

} // namespace zenmirl::store
