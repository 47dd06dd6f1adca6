#include "Zenmirl/common/SettingValues.hpp"

#include "Zenmirl/common/JsonFields.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>

namespace zenmirl::settings {

namespace {

// A stored integer; unsigned values beyond the signed range count as the largest signed value, so
// that they clamp like any other large number.
std::optional<std::int64_t> integer(const nlohmann::json& value) {
    if (value.is_number_unsigned() && !fields::integer(value))
        return std::numeric_limits<std::int64_t>::max();
    return fields::integer(value);
}

double number(const Value& value) {
    if (!value || !value->is_number())
        return 0;
    return value->get<double>();
}

} // namespace

std::optional<bool> boolean(const Value& value) {
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> string(const Value& value) {
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

int animationMilliseconds(const Value& value) {
    auto ms = value ? integer(*value) : std::nullopt;
    if (!ms)
        return 200;
    return static_cast<int>(std::clamp<std::int64_t>(*ms, 0, 10000));
}

std::optional<std::vector<int>> shortcutGroups(const Value& value) {
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<int> groups;
    for (const auto& entry : *value) {
        auto group = integer(entry);
        if (!group)
            return std::nullopt;
        if (*group >= 0 && *group <= 2)
            groups.push_back(static_cast<int>(*group));
    }
    return groups;
}

std::optional<platform::Size> paperSize(const Value& contentWidth, const Value& contentHeight,
                                        const Value& paperWidth, const Value& paperHeight) {
    double width = number(contentWidth);
    double height = number(contentHeight);
    if (width == 0) {
        width = number(paperWidth) - 64;
        height = number(paperHeight) - 70;
    }
    if (width >= 360 && height >= 200)
        return platform::Size{width, height};
    return std::nullopt;
}

std::optional<int> fontSize(const Value& value) {
    auto size = value ? integer(*value) : std::nullopt;
    if (!size || *size < 10 || *size > 36)
        return std::nullopt;
    return static_cast<int>(*size);
}

std::map<std::string, std::map<std::string, double>> windowPositions(const Value& value) {
    if (!value || !value->is_object())
        return {};
    std::map<std::string, std::map<std::string, double>> positions;
    for (const auto& [screen, record] : value->items()) {
        if (!record.is_object())
            return {};
        auto& entry = positions[screen];
        for (const auto& [key, fraction] : record.items()) {
            if (!fraction.is_number())
                return {};
            entry[key] = std::clamp(fraction.get<double>(), 0.0, 1.0);
        }
    }
    return positions;
}

std::optional<std::string> syncFolder(const Value& value) {
    auto path = string(value);
    if (!path || path->empty() || !std::filesystem::path(*path).is_absolute())
        return std::nullopt;
    return path;
}

} // namespace zenmirl::settings
