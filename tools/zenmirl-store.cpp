#include "tools/StoreSession.hpp"

#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr const char* usage =
    R"(Usage: zenmirl-store --recovery FILE [--legacy FILE] [--folder DIR] [--trash DIR]

Reads and changes a Zenmirl note library without the application. Use it when Zenmirl cannot read
your library: the application then saves nothing, and this tool shows what the recovery file
holds ({"op":"library"} after {"op":"load"}) and why it cannot be read, without ever writing over
a file it could not read.

  --recovery FILE  the recovery file (normally ~/.local/share/Zenmirl/library.json)
  --legacy FILE    the single-note draft of older versions, taken in when no recovery file exists
  --folder DIR     the sync folder
  --trash DIR      where deleted note files are moved

Requests come on standard input, one JSON object per line; each gets one JSON line in answer:
  {"op":"load"}
  {"op":"update","id":S,"text":S,"generation":N,"folds":[{"from":N,"to":N,"collapsed":B},...]}
  {"op":"updateFolds","id":S,"generation":N,"folds":[...]}
  {"op":"select","id":S}  {"op":"reorder","ids":[S,...]}  {"op":"close","id":S}  {"op":"reopenLast"}
  {"op":"library"}  {"op":"suggestedFileName","text":S,"createdDay":S|null}  {"op":"dayString","time":N}
Answers are {"ok":true,...} or {"ok":false,"error":CODE,"message":S}.
)";

struct Options {
    std::filesystem::path recovery;
    std::optional<std::filesystem::path> legacy, folder, trash;
};

// Returns nullopt after printing why the arguments are not usable.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    bool hasRecovery = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::cout << usage;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::cerr << "zenmirl-store: " << flag << " needs a value\n" << usage;
            return std::nullopt;
        }
        std::filesystem::path value = argv[++i];
        if (flag == "--recovery") {
            options.recovery = value;
            hasRecovery = true;
        } else if (flag == "--legacy") {
            options.legacy = value;
        } else if (flag == "--folder") {
            options.folder = value;
        } else if (flag == "--trash") {
            options.trash = value;
        } else {
            std::cerr << "zenmirl-store: unknown option " << flag << "\n" << usage;
            return std::nullopt;
        }
    }
    if (!hasRecovery) {
        std::cerr << "zenmirl-store: --recovery is required\n" << usage;
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse(argc, argv);
    if (!options)
        return 2;
    zenmirl::store::StoreSession session{mirl::DraftStore(options->recovery, options->folder),
                                         options->legacy, options->trash};
    zenmirl::store::Requests requests;
    zenmirl::store::addLocalRequests(requests);
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << zenmirl::store::answer(session, requests, line) << '\n' << std::flush;
    return 0;
}
