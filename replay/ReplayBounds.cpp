// The longest a replayed game can go on by itself after the replay's last input.
// SPDX-License-Identifier: MIT
#include "replay/ReplayBounds.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "runtime/Record.h"
#include "runtime/RuntimeError.h"

namespace gh {
namespace {

// More moves than the longest walk the playfield has (78 columns inside its wall), with room.
constexpr std::uint64_t kLongestWalkMoves = 100;
// Walks after the last input: the one it started, and one more from a trapped error's
// checkpoint.
constexpr std::uint64_t kWalks = 2;
// What the game does besides moving (pickups, the checkpoints, the fatal report's pause).
constexpr std::uint64_t kOtherPolls = 1000;
// The speed when the replay carries no Speed.Dat: the game then ends at its first read of it.
constexpr std::uint64_t kUnreadSpeed = 1;

// The moves' pace as the game reads its Speed.Dat (the first item of the record), as a
// count of polls a move, at least 1; the largest a speed can be when the text overflows.
std::uint64_t PollsPerMove(const Replay& replay) {
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name != "Speed.Dat" || !file.contents) {
      continue;
    }
    std::string_view text = *file.contents;
    text = text.substr(0, text.find_first_of(",\r"));
    try {
      return static_cast<std::uint64_t>(std::max<std::int32_t>(1, IntegerFromText(text)));
    } catch (const RuntimeError&) {
      return std::numeric_limits<std::int32_t>::max();
    }
  }
  return kUnreadSpeed;
}

} // namespace

std::uint64_t LastInputPoll(const ReplayInputs& inputs) {
  std::uint64_t last = 0;
  if (!inputs.events.empty()) {
    last = inputs.events.back().poll;
  }
  if (!inputs.skips.empty()) {
    last = std::max(last, inputs.skips.back().poll);
  }
  return last;
}

std::uint64_t PollsAfterLastInput(const Replay& replay) {
  // A poll more for a move's own step, and the checkpoint's.
  return 2 * (kWalks * kLongestWalkMoves * (PollsPerMove(replay) + 2) + kOtherPolls);
}

std::uint64_t LastPollOfRun(const Replay& replay) {
  return LastInputPoll(replay.inputs) + PollsAfterLastInput(replay);
}

} // namespace gh
