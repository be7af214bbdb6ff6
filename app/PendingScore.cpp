// The best score kept beside Score.Dat while another program held it, merged at the start.
// SPDX-License-Identifier: MIT
#include "app/PendingScore.h"

#include <cerrno>
#include <charconv>

#include "host/SafeFiles.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "runtime/RuntimeError.h"

namespace gh {
namespace {

// The game writes a line of a number and at most 8 characters of a name; a name typed into
// an older save may have been longer, up to the entry's 255.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLargestRecord = 1024;
constexpr std::size_t kLargestScoreFile = 1u << 20;

// The score in Score.Dat as the game reads it at game over; none when it holds no record the
// game can read.
std::optional<std::int32_t> GameScoreOf(const std::string& path) {
  DosFiles dos;
  FileChannels channels(dos);
  std::int32_t score = 0;
  std::string name;
  try {
    ReadRecord(channels, path, 1, {&score, &name});
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  return score;
}

} // namespace

std::optional<std::int32_t> ScoreOfRecord(std::string_view bytes) {
  const std::size_t comma = bytes.find(',');
  if (comma == std::string_view::npos || !bytes.ends_with("\"\r\n")) {
    return std::nullopt;
  }
  const std::string_view number = bytes.substr(0, comma);
  // The name between its quotes: the opening one here, the closing one before CR LF.
  const std::string_view quoted = bytes.substr(comma + 1, bytes.size() - comma - 4);
  if (quoted.empty() || quoted.front() != '"') {
    return std::nullopt;
  }
  const std::string_view name = quoted.substr(1);
  if (name.size() > kLongestName ||
      name.find_first_of(std::string_view("\"\r\n\x1A\0", 5)) != std::string_view::npos) {
    return std::nullopt;
  }
  // Digits with at most a minus before them, as the game writes an integer: no blank, no plus.
  const std::string_view digits = number.starts_with('-') ? number.substr(1) : number;
  if (digits.empty() || digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int32_t score = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), score);
  if (error != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  return score;
}

PendingScore MergePendingScore(const std::string& scoreFile, FileCalls& calls, HeldFiles& held) {
  held.Unwatch();
  std::string real;
  if (FollowLinks(scoreFile, real, calls) != 0) {
    real = scoreFile;
  }
  const std::string standIn = HeldFiles::StandInFor(real);

  // Score.Dat as it is now: what a read that finds it held later is given, unless its
  // stand-in stands in.
  FileReading current;
  auto readCurrent = [&] {
    current = ReadFileSafely(real, kLargestScoreFile, calls);
    return current.outcome == FileReading::Outcome::Refused ? current.failure.error : 0;
  };
  const bool scoreHeld = RetryWhileHeld(readCurrent, kBriefPatience, held.clock()) == EBUSY;
  std::optional<std::string> content;
  if (current.outcome == FileReading::Outcome::Read) {
    content = current.bytes;
  }
  auto watch = [&](bool standingIn, PendingScore result) {
    held.Watch(real, content, standingIn, calls);
    return result;
  };

  const FileReading pending = ReadFileSafely(standIn, kLargestRecord, calls);
  if (pending.outcome == FileReading::Outcome::Missing) {
    return watch(false, {});
  }
  if (pending.outcome == FileReading::Outcome::Refused) {
    return watch(
        false, {PendingScore::Outcome::Ignored, pending.failure.message + "; it is left as it is"});
  }
  const std::optional<std::int32_t> pendingScore = ScoreOfRecord(pending.bytes);
  if (!pendingScore) {
    return watch(false, {PendingScore::Outcome::Ignored,
                         standIn + " holds no best score of the game's; it is left as it is"});
  }
  if (scoreHeld) {
    content = pending.bytes;
    return watch(true, {PendingScore::Outcome::StandsIn,
                        real + " is in use by another program: the best score kept in " + standIn +
                            " stands in for it"});
  }
  const std::optional<std::int32_t> currentScore =
      current.outcome == FileReading::Outcome::Read ? GameScoreOf(real) : std::nullopt;
  if (!currentScore) {
    const std::string why = current.outcome == FileReading::Outcome::Refused
                                ? current.failure.message
                                : real + " holds no best score the game can read";
    return watch(false, {PendingScore::Outcome::Kept,
                         "the best score kept in " + standIn + " stays there: " + why});
  }
  if (*pendingScore <= *currentScore) {
    calls.Remove(standIn);
    return watch(false, {PendingScore::Outcome::Dropped, "the best score kept in " + standIn +
                                                             " is no better than " + real +
                                                             "'s; it is removed"});
  }
  FileFailure failure;
  if (!WriteFileSafely(real, pending.bytes, failure, {}, calls, held)) {
    if (failure.error == EBUSY) {
      content = pending.bytes;
      return watch(true, {PendingScore::Outcome::StandsIn,
                          real + " is in use by another program: the best score kept in " +
                              standIn + " stands in for it"});
    }
    return watch(false, {PendingScore::Outcome::Kept,
                         "the best score kept in " + standIn + " stays there: " + failure.message});
  }
  content = pending.bytes;
  // Only now that Score.Dat holds it safely. Should the stand-in not go, the next start finds
  // Score.Dat as good and removes it then.
  calls.Remove(standIn);
  return watch(false, {PendingScore::Outcome::Merged,
                       "the best score kept in " + standIn + " is now in " + real});
}

} // namespace gh
