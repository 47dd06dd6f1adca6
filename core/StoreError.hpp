#pragma once

#include <string>
#include <system_error>

// Every failure of the store is a std::system_error. Its code tells the three kinds apart:
//  - std::generic_category(): a system call failed; the value is its errno (ENOENT, ENOSPC, ...);
//  - mirl::storeCategory():   the store itself refused or found a file it must not use;
//  - mirl::decodeCategory():  bytes that do not decode as the expected JSON form.
namespace mirl {

// The store's own codes. The values are those of the platform file errors they stand for, so
// that a number in a report reads the same everywhere.
enum class StoreError {
    locked = 255,
    fileReadCorruptFile = 259,
    fileWriteUnknown = 512,
    fileWriteFileExists = 516,
};

enum class DecodeError {
    invalid = 1,
};

const std::error_category& storeCategory() noexcept;
const std::error_category& decodeCategory() noexcept;

std::error_code make_error_code(StoreError code) noexcept;
std::error_code make_error_code(DecodeError code) noexcept;

// The name of a store code as the tool and the application print it ("fileReadCorruptFile").
const char* storeErrorName(StoreError code) noexcept;

// Both names of a pending rename exist in the sync folder, so every pass stops there until one of
// the two files goes. Its code is StoreError::fileWriteFileExists.
struct RenameBlocked : std::system_error {
    RenameBlocked(std::string from, std::string to);
    std::string from;
    std::string to;
};

// Who holds the library, from a StoreError::locked error ("zenmirl (process 1234)").
std::string lockHolder(const std::system_error& error);

// The same decode error, now naming the file whose bytes did not decode.
std::system_error decodeErrorIn(const std::string& file, const std::system_error& error);

// Builders for the three kinds; `what` says where it happened.
std::system_error storeError(StoreError code, const std::string& what = {});
std::system_error decodeError(const std::string& what);
std::system_error systemError(int errnoValue, const std::string& what);

} // namespace mirl

template <> struct std::is_error_code_enum<mirl::StoreError> : std::true_type {};
template <> struct std::is_error_code_enum<mirl::DecodeError> : std::true_type {};
