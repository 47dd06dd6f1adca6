#include "Zenmirl/common/CommandLine.hpp"

#include <algorithm>
#include <span>

namespace zenmirl {

namespace {

bool known(std::string_view argument) {
    return std::any_of(std::begin(commandLineOptions), std::end(commandLineOptions),
                       [&](const CommandLineOption& option) { return option.flag == argument; });
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    std::span<const std::string> options(arguments);
    if (!options.empty())
        options = options.subspan(1);
    for (const std::string& argument : options) {
        if (!known(argument))
            return {CommandLineRequest::unusable,
                    (argument.starts_with("-") ? "unknown option " : "unexpected argument ") + argument};
    }
    auto given = [&](std::string_view flag) {
        return std::find(options.begin(), options.end(), flag) != options.end();
    };
    if (given("--help"))
        return {CommandLineRequest::help, {}};
    if (given("--version"))
        return {CommandLineRequest::version, {}};
    return {};
}

std::string commandLineHelp() {
    constexpr std::size_t column = 18;
    std::string text = "Usage: zenmirl [OPTION...]\n\n"
                       "A drop-down note pad: push the pointer up against the top edge of a screen, or\n"
                       "double-tap Ctrl, Alt or Super, and the paper drops in at the top of that screen.\n\n"
                       "Options:\n";
    for (const auto& option : commandLineOptions) {
        std::string line = "  " + std::string(option.flag);
        line.resize(column, ' ');
        for (char c : option.help) {
            line += c;
            if (c == '\n')
                line.append(column, ' ');
        }
        text += line + "\n";
    }
    return text;
}

} // namespace zenmirl
