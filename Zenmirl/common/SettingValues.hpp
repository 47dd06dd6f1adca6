#pragma once

#include "platform/Geometry.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// How stored settings are read at launch. Every value comes from the settings file as it is, so each
// reader accepts only the stored type its key allows and says what a malformed value counts as.
// Pure functions; nothing is thrown.
namespace zenmirl::settings {

using Value = std::optional<nlohmann::json>;

// A stored boolean; absent for anything else.
std::optional<bool> boolean(const Value& value);

// A stored string; absent for anything else.
std::optional<std::string> string(const Value& value);

// A stored integer (a number with a fraction is none), clamped to 0...10000; 200 for anything else.
int animationMilliseconds(const Value& value);

// An array of integers, keeping the entries 0...2 in their order; absent when it is not an array or
// holds anything but integers. An empty array is kept: it disables every group.
std::optional<std::vector<int>> shortcutGroups(const Value& value);

// The paper size: `contentWidth` x `contentHeight` (0 when not numbers); when that width is exactly 0,
// the earlier keys less their extra 64 and 70 points. Absent unless the result is at least 360 x 200.
std::optional<platform::Size> paperSize(const Value& contentWidth, const Value& contentHeight,
                                        const Value& paperWidth, const Value& paperHeight);

// A stored integer within 10...36; absent otherwise.
std::optional<int> fontSize(const Value& value);

// An object of objects whose members are numbers; empty when the value has any other shape. Each
// fraction is clamped to 0...1, so a hand-edited file cannot place the paper off the screen.
std::map<std::string, std::map<std::string, double>> windowPositions(const Value& value);

// The stored sync folder: a non-empty absolute path; absent for anything else, so that notes are
// never written relative to whatever the working folder happens to be.
std::optional<std::string> syncFolder(const Value& value);

} // namespace zenmirl::settings
