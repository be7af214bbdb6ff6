// A request, from a signal handler, that the replay being played stop.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

// Asks every replay being played to stop at its next look at its host, as Escape does:
// the run ends and its scratch folder goes. Safe to call from a signal handler; `signal`
// (not 0) is kept for the program to end by it once the run is over.
void RequestReplayStop(int signal) noexcept;
// The signal that asked for a stop, or 0 while none has.
int ReplayStopSignal() noexcept;

} // namespace gh
