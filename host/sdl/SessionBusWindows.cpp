// Windows has no session bus for SDL to start.
#include "host/sdl/SessionBus.h"

namespace gh {

void KeepToTheRunningSessionBus() {}

} // namespace gh
