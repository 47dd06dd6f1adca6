#include "core/DraftStore.hpp"

namespace mirl {

DraftStore::DraftStore(std::filesystem::path recoveryURL, std::optional<std::filesystem::path> folder,
                       DraftStoreEnvironment environment)
    : folder(std::move(folder)), recoveryURL_(std::move(recoveryURL)), environment_(std::move(environment)) {}

} // namespace mirl
