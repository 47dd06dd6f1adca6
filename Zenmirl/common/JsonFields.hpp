#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Typed reads of JSON values that come from outside (page messages, the settings file). A value of
// another type reads as absent; nothing is thrown.
namespace zenmirl::fields {

// A whole number within 64 signed bits, as a JSON reader sees it: 3 and 3.0 count, 3.5 and true do not.
inline std::optional<std::int64_t> integer(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// The member `key` of an object, or null when the value is no object or has no such member.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

inline std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// Like stringMember, but the text is moved out of `object`, for a caller that drops the message after.
inline std::optional<std::string> takeStringMember(nlohmann::json& object, const char* key) {
    auto* value = const_cast<nlohmann::json*>(member(object, key));
    if (!value || !value->is_string())
        return std::nullopt;
    return std::move(value->get_ref<std::string&>());
}

inline std::optional<bool> boolMember(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

inline std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    return value ? integer(*value) : std::nullopt;
}

// An integer member within min...max; absent when missing, mistyped or out of range.
inline std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key,
                                                 std::int64_t min, std::int64_t max) {
    auto number = integerMember(object, key);
    if (!number || *number < min || *number > max)
        return std::nullopt;
    return number;
}

// An array member whose every element is a string.
inline std::optional<std::vector<std::string>> stringArrayMember(const nlohmann::json& object,
                                                                 const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

} // namespace zenmirl::fields
