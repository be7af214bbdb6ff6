// Windows has no session bus for SDL to start.
// SPDX-License-Identifier: MIT
#include "host/sdl/SessionBus.h"

namespace gh {

void KeepToTheRunningSessionBus() {}

} // namespace gh
