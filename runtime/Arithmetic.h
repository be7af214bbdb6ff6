// The run-time's 32-bit arithmetic, its "Overflow", and the game's places in the fatal report.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "runtime/RuntimeError.h"

namespace gh {

namespace place {
// The game's own part of the program in the fatal report's places (SSSS:OOOO): its
// arithmetic here, its memory in the error trap.
inline constexpr std::uint16_t kGameSegment = 0x5000;
inline constexpr ErrorPlace kGameOverflow{kGameSegment, 0x0010};
} // namespace place

// 32-bit signed addition as the run-time does it: a result out of range is "Overflow".
inline std::int32_t AddLong(std::int32_t a, std::int32_t b) {
  std::int32_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    throw RuntimeError(ErrorCode::Overflow, place::kGameOverflow);
  }
  return sum;
}

} // namespace gh
