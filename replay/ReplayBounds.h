// How far a replayed run may go past its last input before it is waiting for one it lacks.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "replay/Replay.h"

namespace gh {

// The poll of the replay's last input, an event or a time skip (0 for none).
std::uint64_t LastInputPoll(const ReplayInputs& inputs);

// The polls the game can go on by itself after its last input: the face walks into a wall
// (a move every `speed` polls, the speed as the replay's Speed.Dat gives it), a trapped error
// walks it there once more from its checkpoint, the fatal report pauses; then every screen
// waits for a key. Twice that, for what a pickup on the way adds.
std::uint64_t PollsAfterLastInput(const Replay& replay);

// The last poll a replayed run may reach: past it the replay has ended before its game did.
std::uint64_t LastPollOfRun(const Replay& replay);

} // namespace gh
