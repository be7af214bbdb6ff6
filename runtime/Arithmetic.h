#pragma once

#include <cstdint>

#include "runtime/ErrorPlaces.h"
#include "runtime/RuntimeError.h"

namespace gh {

// 32-bit signed addition as the run-time does it: a result out of range is "Overflow".
inline std::int32_t AddLong(std::int32_t a, std::int32_t b) {
  std::int32_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    throw RuntimeError(ErrorCode::Overflow, place::kGameOverflow);
  }
  return sum;
}

} // namespace gh
