// The code of the run-time error an action raises, which must come from the data-file layer.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "runtime/RuntimeError.h"

namespace gh::test {

// The code of the run-time error an action raises, or 0; every such error must come from
// the data-file layer (segment 1000h).
inline int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.place().segment, 0x1000);
    return error.code();
  }
  return 0;
}

} // namespace gh::test
