// What makes a replay count, apart from its re-play: the game's own files and speeds, a run's
// length, names, and when a run was live.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "replay/Replay.h"

namespace gh::server {

// The longest run of emulated time the server plays.
constexpr double kLongestRunSeconds = 3 * 3600.0;
// And the most polls it plays: 3 hours at the fastest pace the game can be asked for.
constexpr std::uint64_t kMostPolls = 3ull * 3600 * 10000;
// The speeds a Speed.Dat may hold (the game's delay between moves, in clock ticks).
constexpr int kSlowestSpeed = 100;
constexpr int kFastestSpeed = 1;
// How far a ticketed run's recorded start may lie from the moment its ticket was given.
constexpr std::int64_t kLiveStartWindowMs = 60'000;

// The picture and the sounds the game is supplied with, by their digests as a replay records
// them (replay/Digest.h of the whole file), read from the game's folder.
struct SuppliedFile {
  std::string name;
  std::optional<std::uint64_t> digest;
};
std::vector<SuppliedFile> DigestGameFiles(const std::filesystem::path& gameFolder);

// Why a replay cannot count before it is played; empty when it may be played.
std::string RefusalBeforePlay(const Replay& replay, const std::vector<SuppliedFile>& game);

// The speed its Speed.Dat holds, when that is one of the game's speeds.
std::optional<int> SpeedOf(const Replay& replay);

// The least emulated time the run can take, from its inputs alone: its time skips and paced
// polls, and its frames (presented at most once per frame of the VGA's 70 Hz).
double LeastEmulatedSeconds(const Replay& replay);

// "2026-12-21 14:05:09 +0100" as milliseconds since 1970 (UTC).
std::optional<std::int64_t> RecordedStartUtcMs(const std::string& recordedAt);

// A ticketed run is live when it started within a minute of its ticket being given, and arrived
// no sooner after the ticket than it took to play.
bool IsLive(std::int64_t recordedStartMs, std::int64_t ticketIssuedMs, std::int64_t arrivedMs,
            double emulatedSeconds);

// A name given with ?name=: 1 to 16 printable ASCII characters.
bool IsValidName(const std::string& name);

} // namespace gh::server
