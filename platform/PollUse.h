// What a polling loop does between its polls: paced work of its own, or a wait for a key.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace gh {

// What a loop that polls the keyboard does between its polls. A paced loop does work of
// its own (the game loop counts its iterations and moves on some of them), so every poll
// comes at its moment. A key wait does nothing at all until a key comes: between host
// events the machine may sleep through many of its polls and catch them up at once.
enum class PollUse : std::uint8_t { Paced, KeyWait };

} // namespace gh
