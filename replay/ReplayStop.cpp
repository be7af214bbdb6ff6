// The stop request of replay/ReplayStop.h: one lock-free number for the whole process.
// SPDX-License-Identifier: MIT
#include "replay/ReplayStop.h"

#include <atomic>

namespace gh {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "it is set from a signal handler");

} // namespace

void RequestReplayStop(int signal) noexcept {
  stopSignal.store(signal, std::memory_order_relaxed);
}

int ReplayStopSignal() noexcept {
  return stopSignal.load(std::memory_order_relaxed);
}

} // namespace gh
