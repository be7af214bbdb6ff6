// The local wall-clock time of the machine the program runs on, to the hundredth.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <ctime>

#include "host/Host.h"

namespace gh {

// The local wall-clock time of the machine the program runs on, to the hundredth, for the
// hosts that run on a real clock.
inline WallTime SystemLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t whole = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&whole, &local);
  const auto sinceSecond = now - std::chrono::system_clock::from_time_t(whole);
  auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10;
  if (hundredths < 0 || hundredths > 99) {
    hundredths = 0;
  }
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(hundredths)};
}

} // namespace gh
