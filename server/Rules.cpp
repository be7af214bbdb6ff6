// The scoreboard's rules for a replay, beside its re-play.
// SPDX-License-Identifier: MIT
#include "server/Rules.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/PollRate.h"
#include "replay/Digest.h"

namespace gh::server {
namespace {

// Judges a replay from its own data, without playing it. DigestGameFiles makes the server's list
// of supplied files, and RefusalBeforePlay holds a replay against that list, then against the
// speed, length and start time checks, returning the text of the first that fails. The remaining
// functions test names and whether a run was live. No state is kept between calls, and instants
// are milliseconds since 1970 in UTC.
const std::vector<std::string> kSuppliedNames = {"Sprite00.Pic", "Sound00.Snd", "Sound01.Snd",
                                                 "Sound02.Snd",  "Sound03.Snd", "Sound04.Snd",
                                                 "Sound05.Snd"};
// The VGA's frames a second (70.086 Hz); a frame is presented at most once in each.
constexpr double kMostFramesPerSecond = 70.1;
// The machine's shortest wait, Machine::kIdleSliceSeconds.
constexpr double kIdleSlice = 0.002;

// The pointer leads into the replay's own list, so it is good only while that replay lives
// unchanged.
const ReplayFile* StartFile(const Replay& replay, const std::string& name) {
  auto found = std::find_if(replay.startFiles.begin(), replay.startFiles.end(),
                            [&](const ReplayFile& file) { return file.name == name; });
  return found == replay.startFiles.end() ? nullptr : &*found;
}

} // namespace

std::vector<SuppliedFile> DigestGameFiles(const std::filesystem::path& gameFolder) {
  std::vector<SuppliedFile> files;
  for (const std::string& name : kSuppliedNames) {
    std::ifstream in(gameFolder / name, std::ios::binary);
    // A file that cannot be opened stays in the list without a digest, so the list keeps its full
    // length.
    SuppliedFile file{name, std::nullopt};
    if (in) {
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      file.digest = DigestText(bytes);
    }
    files.push_back(file);
  }
  return files;
}

std::optional<int> SpeedOf(const Replay& replay) {
  const ReplayFile* file = StartFile(replay, "Speed.Dat");
  if (!file || !file->contents) {
    return std::nullopt;
  }
  std::string text = *file->contents;
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  }
  // At most three digits reach stoi, which therefore can neither throw nor overflow.
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int speed = std::stoi(text);
  // Writing the number back refuses leading zeros: "007" reads as 7, which prints as "7" and does
  // not match.
  if (speed < kFastestSpeed || speed > kSlowestSpeed || std::to_string(speed) != text) {
    return std::nullopt;
  }
  return speed;
}

double LeastEmulatedSeconds(const Replay& replay) {
  double skipped = 0;
  for (const TimeSkip& skip : replay.inputs.skips) {
    skipped += skip.seconds();
  }
  // A paced poll takes its period at least, or an idle slice, whichever is shorter; unpaced
  // polls take no time of their own (the skips are that time).
  double rate = kDefaultPollRate;
  for (const EnvironmentRead& read : replay.start.environment) {
    if (read.name == "GLIMMERHUNTER_POLL_RATE" && read.value) {
      rate = PollRateFrom(*read.value).value_or(kDefaultPollRate);
    }
  }
  // At 10000 polls a second a poll counts 0.0001 s, so a million make 100 s. At 100 a second the
  // period of 0.01 s is longer than the idle slice, and 0.002 s counts instead.
  const double polled =
      rate > 0 ? static_cast<double>(replay.inputs.polls) * std::min(1.0 / rate, kIdleSlice) : 0.0;
  // Polls and frames cover the same stretch of time, so the larger bound is taken and not their
  // sum. 7010 frames alone need 100 s.
  return std::max(
      {skipped + polled, static_cast<double>(replay.frameChecks.size()) / kMostFramesPerSecond});
}

std::string RefusalBeforePlay(const Replay& replay, const std::vector<SuppliedFile>& game) {
  for (const SuppliedFile& ours : game) {
    auto theirs =
        std::find_if(replay.suppliedFiles.begin(), replay.suppliedFiles.end(),
                     [&](const ReplaySuppliedFile& file) { return file.name == ours.name; });
    if (theirs == replay.suppliedFiles.end() || theirs->digest != ours.digest) {
      return "the replay was recorded with another " + ours.name + " than the game's";
    }
  }
  // Each of the game's names has been found by now, so a different count means extra or repeated
  // entries.
  if (replay.suppliedFiles.size() != game.size()) {
    return "the replay names supplied files the game does not have";
  }
  if (!SpeedOf(replay)) {
    return "the replay's Speed.Dat holds none of the game's speeds (a whole number from " +
           std::to_string(kFastestSpeed) + " to " + std::to_string(kSlowestSpeed) + ")";
  }
  // The poll count needs its own limit because unpaced polls add nothing to the estimated time.
  if (LeastEmulatedSeconds(replay) > kLongestRunSeconds || replay.inputs.polls > kMostPolls) {
    return "the run is longer than 3 hours of emulated time";
  }
  if (!RecordedStartUtcMs(replay.recordedAt)) {
    return "the replay's start time '" + replay.recordedAt + "' is no date and time";
  }
  return "";
}

std::optional<std::int64_t> RecordedStartUtcMs(const std::string& recordedAt) {
  int year, month, day, hour, minute, second, offset;
  char sign;
  int used = 0;
  // %n is not counted among the eight conversions. It stores how many characters were read, and
  // comparing that with the size refuses trailing text.
  if (std::sscanf(recordedAt.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %c%4d%n", &year, &month, &day, &hour,
                  &minute, &second, &sign, &offset, &used) != 8 ||
      used != static_cast<int>(recordedAt.size()) || (sign != '+' && sign != '-') || month < 1 ||
      month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
      offset % 100 > 59 || offset > 1400) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const std::int64_t local = static_cast<std::int64_t>(timegm(&fields));
  // The offset is read as one number of hours and minutes: +0530 is 530, giving 5 * 3600 + 30 * 60
  // = 19800 s. A zone ahead of UTC has its offset subtracted, so 14:05:09 +0100 becomes 13:05:09.
  const std::int64_t offsetSeconds =
      (offset / 100 * 3600 + offset % 100 * 60) * (sign == '-' ? -1 : 1);
  return (local - offsetSeconds) * 1000;
}

bool IsLive(std::int64_t recordedStartMs, std::int64_t ticketIssuedMs, std::int64_t arrivedMs,
            double emulatedSeconds) {
  // The start may lie on either side of the ticket, and exactly 60000 ms still counts. A run of
  // 600 emulated seconds must also arrive at least 600000 ms after its ticket.
  const std::int64_t apart = recordedStartMs - ticketIssuedMs;
  return apart <= kLiveStartWindowMs && apart >= -kLiveStartWindowMs &&
         static_cast<double>(arrivedMs - ticketIssuedMs) >= emulatedSeconds * 1000.0;
}

// The length is in bytes. Spaces pass, even alone, while control characters and the bytes of
// non-ASCII UTF-8 do not.
bool IsValidName(const std::string& name) {
  return !name.empty() && name.size() <= 16 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

} // namespace gh::server
