/*
 * Builds the functions that take a deleted note's file away: one moves it into a given folder, the
 * other hands it to the desktop trash through GIO. The trash request chooses between them by
 * whether the session names a trash folder. Both return normally once the file is gone from its
 * place and throw otherwise.
 */
#include "tools/Recycling.hpp"

#include "core/StoreError.hpp"

#include <cerrno>
#include <gio/gio.h>

namespace zenmirl::store {
namespace fs = std::filesystem;

namespace {

// For "a.b.txt", attempt 1 gives "a.b.txt" and attempt 2 gives "a.b (2).txt": the number goes
// before the last extension only.
fs::path candidate(const fs::path& folder, const fs::path& file, int attempt) {
    if (attempt == 1) {
        return folder / file.filename();
    }
    return folder / (file.stem().string() + " (" + std::to_string(attempt) + ")" + file.extension().string());
}

// The trash folder may be on another file system, where a move is a copy and a removal; the copy
// refuses an existing name just as the move does.
void moveAcross(const fs::path& file, const fs::path& destination) {
    std::error_code error;
    fs::copy_file(file, destination, fs::copy_options::none, error);
    if (error) {
        throw std::system_error(error, "copy " + file.string());
    }
    // When the original cannot be removed, the copy is taken back, so that the note does not stay
    // in both places. `remove` can return false without setting an error, hence the substitute
    // code.
    if (!fs::remove(file, error) || error) {
        fs::remove(destination);
        throw std::system_error(error ? error : std::make_error_code(std::errc::io_error),
                                "remove " + file.string());
    }
}

} // namespace

mirl::Recycle recycleInto(fs::path folder) {
    // The folder is captured by value, as the returned function outlives this call.
    return [folder](const fs::path& file) {
        mirl::FileSystem& files = *mirl::posixFileSystem();
        files.createFolders(folder);
        // Needs no upper limit, since another round requires that the name just tried was taken.
        for (int attempt = 1;; ++attempt) {
            const fs::path destination = candidate(folder, file, attempt);
            try {
                files.moveWithoutReplacing(file, destination);
                return;
            } catch (const std::system_error& error) {
                if (error.code() == std::errc::cross_device_link && !files.exists(destination)) {
                    moveAcross(file, destination);
                    return;
                }
                if (error.code() != std::errc::file_exists) {
                    throw;
                }
            }
        }
    };
}

mirl::Recycle recycleToDesktopTrash() {
    return [](const fs::path& file) {
        GFile* handle = g_file_new_for_path(file.c_str());
        GError* error = nullptr;
        const gboolean trashed = g_file_trash(handle, nullptr, &error);
        g_object_unref(handle);
        if (!trashed) {
            // The text is copied before `g_clear_error` frees it.
            std::string message = error ? error->message : "cannot move to the trash";
            g_clear_error(&error);
            throw mirl::systemError(EIO, message + ": " + file.string());
        }
    };
}

} // namespace zenmirl::store
