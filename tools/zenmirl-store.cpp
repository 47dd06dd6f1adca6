#include "tools/Recycling.hpp"
#include "tools/StoreSession.hpp"
#include "tools/ToolCloudDrive.hpp"

#include <cstring>
#include <iostream>
#include <string>

namespace {

// A raw string, so the quotes and \n in the examples print as typed. The text must not contain a
// closing parenthesis directly followed by a double quote, which would end it.
constexpr const char* usage =
    R"(Examples:
  Read the notes of your library (one JSON answer per request line; the second holds the notes):
    printf '%s\n' '{"op":"load"}' '{"op":"library"}' | zenmirl-store --recovery ~/.local/share/Zenmirl/library.json
  Check that your library can be read: {"ok":true}, or the error and why:
    echo '{"op":"load"}' | zenmirl-store --recovery ~/.local/share/Zenmirl/library.json

Usage: zenmirl-store --recovery FILE [--legacy FILE] [--folder DIR] [--trash DIR]
                     [--conflicts DIR] [--downloads FILE]

Reads and changes a Zenmirl note library without the application. Changes go to the journal
beside the recovery file (library.journal), as in the application; when the input ends, the
journal is folded into the recovery file, so that it alone holds the library again.
Use it when Zenmirl cannot read your library: the application then saves nothing, and this tool
shows what the recovery file holds ({"op":"library"} after {"op":"load"}) and why it cannot be
read, without ever writing over a file it could not read.

  --recovery FILE  the recovery file (normally ~/.local/share/Zenmirl/library.json)
  --legacy FILE    the single-note draft of older versions, taken in when no recovery file exists
  --folder DIR     the sync folder
  --trash DIR      where deleted note files and resolved conflict files are moved (keeping
                   their names, else "stem (2).txt", ...); without it they go to the desktop trash
  --conflicts DIR  a stand-in cloud drive for tests: every file in DIR/NAME/ is an unresolved
                   conflict version of the sync folder's file NAME, identified by its own name
  --downloads FILE each download request of a pass appends the requested file's name to FILE
Without --conflicts and --downloads, the conflict files that Syncthing, Nextcloud, ownCloud and
Dropbox leave beside a note file or the index are its conflict versions: each is taken in once
and, in the next pass, moved to the trash.

Requests come on standard input, one JSON object per line; each gets one JSON line in answer:
  {"op":"load"}
  {"op":"update","id":S,"text":S,"generation":N,"folds":[{"from":N,"to":N,"collapsed":B},...]}
  {"op":"updateFolds","id":S,"generation":N,"folds":[...]}
  {"op":"select","id":S}  {"op":"reorder","ids":[S,...]}  {"op":"close","id":S}  {"op":"reopenLast"}
  {"op":"library"}  {"op":"suggestedFileName","text":S,"createdDay":S|null}  {"op":"dayString","time":N}
  {"op":"setFolder","folder":S|null}  sets the sync folder (null: none)
  {"op":"sync"}        one sync pass on the store itself; answers "changed":B, and when the
                       folder went away "folderUnavailable":true, and for note files it could
                       not use "unavailable":[{"fileName":S,"id":S,"reason":S},...] (also below)
  {"op":"syncBegin"}   the application's pass, first half: a detached copy syncs; requests after
                       it act on the live store, as typing does during a pass; answers "changed":B
  {"op":"syncFinish"}  second half: merges the copy back when it changed something and the folder
                       is still the same; answers "merged":B
  {"op":"syncPass"}    both halves at once; answers "changed":B
                       A first half that fails merges back at once what it did before failing.
  {"op":"trash","id":S,"generation":N,"expectedName":S|null}  deletes a note and its file
Answers are {"ok":true,...} or {"ok":false,"error":CODE,"message":S}.
)";

struct Options {
    std::filesystem::path recovery;
    std::optional<std::filesystem::path> legacy, folder, trash, conflicts, downloads;
};

// Returns nullopt after printing why the arguments are not usable.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    bool hasRecovery = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        // Tested before the check for a value, since help takes none.
        if (flag == "--help" || flag == "-h") {
            std::cout << usage;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::cerr << "zenmirl-store: " << flag << " needs a value\n" << usage;
            return std::nullopt;
        }
        // Steps over the value, so the loop's own increment lands on the next flag: with
        // "--recovery a --folder b", i is 1 and then 3 at the top of the loop. A value is not
        // tested as a flag, so "--folder --help" names a folder "--help". A repeated option keeps
        // its last value.
        std::filesystem::path value = argv[++i];
        // An unset shell variable in quotes arrives as an empty argument. Stored, it would count
        // as a given option, since the optional would hold a value.
        if (value.empty()) {
            std::cerr << "zenmirl-store: " << flag << " needs a path, not an empty one\n" << usage;
            return std::nullopt;
        }
        if (flag == "--recovery") {
            options.recovery = value;
            hasRecovery = true;
        } else if (flag == "--legacy") {
            options.legacy = value;
        } else if (flag == "--folder") {
            options.folder = value;
        } else if (flag == "--trash") {
            options.trash = value;
        } else if (flag == "--conflicts") {
            options.conflicts = value;
        } else if (flag == "--downloads") {
            options.downloads = value;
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
    mirl::DraftStoreEnvironment environment;
    if (options->conflicts || options->downloads) {
        environment.cloud =
            std::make_shared<zenmirl::store::ToolCloudDrive>(options->conflicts, options->downloads);
    } else {
        environment.cloud = std::make_shared<mirl::ConflictFileDrive>(
            environment.files, options->trash ? zenmirl::store::recycleInto(*options->trash)
                                              : zenmirl::store::recycleToDesktopTrash());
    }
    zenmirl::store::StoreSession session{mirl::DraftStore(options->recovery, options->folder, environment),
                                         options->legacy,
                                         options->trash,
                                         false,
                                         std::nullopt,
                                         std::nullopt};
    zenmirl::store::Requests requests;
    zenmirl::store::addLocalRequests(requests);
    zenmirl::store::addSyncRequests(requests);
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << zenmirl::store::answer(session, requests, line) << '\n' << std::flush;
    // The lock ends with the process: whoever reads the library next, an older version too, finds
    // it whole in the recovery file. Nothing is lost when this fails; the journal stays.
    if (session.loaded && !session.lockedBy) {
        try {
            session.store.compact();
        } catch (const std::exception& error) {
            std::cerr << "zenmirl-store: the journal stays beside the recovery file: " << error.what()
                      << '\n';
        }
    }
    return 0;
}
