// The keyboard polls a second that GLIMMERHUNTER_POLL_RATE may ask of the emulated PC.
// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace gh {

inline constexpr double kDefaultPollRate = 100.0;
// A rate below this leaves the game standing (twelve seconds a move at the slowest), one
// above it has no time between polls to wait in: both only ever come from a typing error.
inline constexpr double kLowestPollRate = 1.0;
inline constexpr double kHighestPollRate = 10000.0;

// The rate the text asks for when it is a number, the whole of it, that is 0 (no pace at all)
// or from kLowestPollRate to kHighestPollRate; none for any other text.
inline std::optional<double> PollRateFrom(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  if (value == 0.0 || (value >= kLowestPollRate && value <= kHighestPollRate)) {
    return value;
  }
  return std::nullopt;
}

} // namespace gh
