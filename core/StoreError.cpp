/*
 * Builds the std::system_error values that carry the store's failures and takes their messages
 * apart again. The builders pair a text with a code from one of three categories, and what() then
 * ends in ": " plus that category's message. lockHolder and decodeErrorIn rely on that ending to
 * recover the text given to the builder.
 */
#include "core/StoreError.hpp"

namespace mirl {
namespace {

class StoreCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "mirl.store"; }
    std::string message(int value) const override { return storeErrorName(static_cast<StoreError>(value)); }
};

class DecodeCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "mirl.decode"; }
    std::string message(int) const override { return "invalid data"; }
};

} // namespace

const std::error_category& storeCategory() noexcept {
    // Error codes compare categories by address, so a single shared instance is what makes equal
    // codes compare equal.
    static const StoreCategory category;
    return category;
}

const std::error_category& decodeCategory() noexcept {
    static const DecodeCategory category;
    return category;
}

std::error_code make_error_code(StoreError code) noexcept {
    return {static_cast<int>(code), storeCategory()};
}

std::error_code make_error_code(DecodeError code) noexcept {
    return {static_cast<int>(code), decodeCategory()};
}

const char* storeErrorName(StoreError code) noexcept {
    switch (code) {
    case StoreError::locked:
        return "locked";
    case StoreError::fileReadCorruptFile:
        return "fileReadCorruptFile";
    case StoreError::fileWriteUnknown:
        return "fileWriteUnknown";
    case StoreError::fileWriteFileExists:
        return "fileWriteFileExists";
    }
    // Reached through message(), which casts whatever int a code holds.
    return "unknown store error";
}

std::string lockHolder(const std::system_error& error) {
    std::string message = error.what();
    const std::string marker = " is held by ";
    const std::string suffix = ": " + error.code().message();
    if (message.ends_with(suffix))
        message.resize(message.size() - suffix.size());
    // The last marker counts, so an earlier " is held by " in the text does not cut it short: "x
    // is held by zenmirl (process 1234): locked" gives "zenmirl (process 1234)". Without a marker
    // the whole text, less its suffix, is returned.
    const std::size_t at = message.rfind(marker);
    return at == std::string::npos ? message : message.substr(at + marker.size());
}

std::system_error decodeErrorIn(const std::string& file, const std::system_error& error) {
    std::string message = error.what();
    // Dropped because decodeError appends it again; otherwise "invalid data" would appear twice.
    const std::string suffix = ": " + error.code().message();
    if (message.ends_with(suffix))
        message.resize(message.size() - suffix.size());
    return decodeError(file + " cannot be used: " + message);
}

std::system_error storeError(StoreError code, const std::string& what) {
    return {make_error_code(code), what};
}

// The base is initialised before the members, so the message copies both names before they are
// moved from.
RenameBlocked::RenameBlocked(std::string from, std::string to)
    : std::system_error(make_error_code(StoreError::fileWriteFileExists),
                        "both names of a pending rename exist: " + from + ", " + to),
      from(std::move(from)), to(std::move(to)) {}

std::system_error decodeError(const std::string& what) {
    return {make_error_code(DecodeError::invalid), what};
}

std::system_error systemError(int errnoValue, const std::string& what) {
    // The generic category lets callers compare the code with std::errc values.
    return {std::error_code(errnoValue, std::generic_category()), what};
}

} // namespace mirl
