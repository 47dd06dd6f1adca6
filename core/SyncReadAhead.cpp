#include "core/SyncReadAhead.hpp"

#include "core/DraftFileIndex.hpp"

#include <algorithm>

namespace mirl::sync {

void ReadAhead::start(std::size_t count, std::vector<std::pair<std::size_t, std::string>> order) {
    if (!possible()) {
        return;
    }
    // A thread is worth starting for a few dozen files, not for the one a pass usually reads.
    constexpr std::size_t filesPerThread = 16;
    const std::size_t helpers =
        std::min<std::size_t>({3, std::thread::hardware_concurrency(), order.size() / filesPerThread});
    if (helpers == 0) {
        return;
    }
    slots_ = std::vector<Slot>(count);
    order_.reserve(order.size());
    for (auto& [position, name] : order) {
        slots_[position].name = std::move(name);
        slots_[position].ahead = true;
        order_.push_back(position);
    }
    next_.store(0, std::memory_order_relaxed);
    readers_.reserve(helpers);
    try {
        for (std::size_t i = 0; i < helpers; ++i) {
            readers_.emplace_back([this](std::stop_token stop) { readFiles(stop); });
        }
    } catch (const std::system_error&) {
        // Threads the system would not start leave their share to the others, or to the
        // reconciliation itself when none started.
    }
    if (readers_.empty()) {
        slots_.clear();
        order_.clear();
    }
}

void ReadAhead::readFiles(const std::stop_token& stop) {
    for (std::size_t at;
         !stop.stop_requested() && (at = next_.fetch_add(1, std::memory_order_relaxed)) < order_.size();) {
        Slot& slot = slots_[order_[at]];
        try {
            slot.bytes = readText(folder_ / slot.name, files_);
        } catch (...) {
            slot.error = std::current_exception();
        }
        slot.done.store(true, std::memory_order_release);
        slot.done.notify_one();
    }
}

std::optional<std::string> ReadAhead::take(std::size_t position, const std::string& name) {
    if (position >= slots_.size() || !slots_[position].ahead || slots_[position].name != name) {
        return std::nullopt;
    }
    Slot& slot = slots_[position];
    slot.ahead = false;
    slot.done.wait(false, std::memory_order_acquire);
    if (slot.error) {
        std::rethrow_exception(std::exchange(slot.error, nullptr));
    }
    return std::move(slot.bytes);
}

} // namespace mirl::sync
