// The replay file: a version, then tagged sections each with its CRC-32; encoded and read.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "replay/Replay.h"

namespace gh {

// The replay file: "GHREPLAY", the format version, then sections, each a four-letter tag,
// its length, its bytes and a CRC-32 of all three; docs/REPLAY-FORMAT.md describes it.
constexpr std::uint16_t kReplayFormatVersion = 2;
// No replay is anywhere near this long (a five-minute game takes a few kilobytes).
constexpr std::size_t kLargestReplayBytes = 4u << 20;

// A time skip is never longer than a day.
constexpr std::uint64_t kLongestSkipMicroseconds = 86'400'000'000ULL;
// The machine's time a replay can take it to stays well inside what the numbers it is kept
// in hold (the clock's tick count, 2^32 ticks in 7.5 years): no replay has more polls than
// these (eleven days and a half at the usual pace), nor time skips of more than three years
// (of 365.25 days) in all.
constexpr std::uint64_t kMostPolls = 100'000'000;
constexpr std::uint64_t kLongestSkipsInAllMicroseconds =
    3 * 36'525 * kLongestSkipMicroseconds / 100;

std::string EncodeReplay(const Replay& replay);

struct ReplayReadResult {
  std::optional<Replay> replay;
  // What is wrong and where, when the bytes are no replay this program can play.
  std::string error;
};
// Reads a replay; every count and length is checked against the bytes that are there.
ReplayReadResult DecodeReplay(std::string_view bytes);

} // namespace gh
