#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "platform/Keyboard.h"

namespace gh {

// Everything a run of the program took from its host, and what came out of it: enough to
// run it again on any host and get the same frames, port accesses and files.
//
// Each kind of thing the machine asks its host for is kept as a list in the order asked; a
// replay answers every question from its list, so the machine's own order of questions
// needs no record. The clock is kept as the corrections of a prediction: after a sleep or
// a wait it is where the sleep or wait said it would be, and it is moved on (in steps of
// kClockStepSeconds) only where the real clock ran more than kClockSlackSeconds ahead. The
// audio queue likewise: as the device's rate and the clock predict it, set to the real
// reading only where that strays further.

// A data file as it was when the program started; absent when there was none.
struct ReplayFile {
  std::string name;
  std::optional<std::string> contents;
  bool operator==(const ReplayFile&) const = default;
};

// A file the game reads but never writes (the picture and the sounds), by its digest, so that
// a replay is only played with the same ones.
struct ReplaySuppliedFile {
  std::string name;
  std::optional<std::uint64_t> digest; // none: there was no such file
  bool operator==(const ReplaySuppliedFile&) const = default;
};

// A prediction set right at the readIndex-th reading (counted from 0): the clock moved on by
// value clock steps, or the audio queue read as value frames.
struct Correction {
  std::uint64_t readIndex = 0;
  std::uint64_t value = 0;
  bool operator==(const Correction&) const = default;
};

// One keyboard or window event delivered by the pumpIndex-th event pump (counted from 0).
struct ReplayEvent {
  enum class Kind : std::uint8_t { Text, Key, KeyCode, Break, Quit };
  std::uint64_t pumpIndex = 0;
  Kind kind = Kind::Quit;
  char32_t codePoint = 0;     // Text
  std::uint8_t scanCode = 0;  // Key, KeyCode
  std::uint8_t character = 0; // KeyCode
  bool ctrlC = false;         // Break
  bool operator==(const ReplayEvent&) const = default;
};

// A value asked for count times in a row. Values are kept as 64-bit patterns (a double's
// bits, a count or a flag).
struct ValueRun {
  std::uint64_t count = 0;
  std::uint64_t value = 0;
  bool operator==(const ValueRun&) const = default;
};

struct EnvironmentRead {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const EnvironmentRead&) const = default;
};

// What the host gave the machine, each list in the order it was asked for.
struct ReplayInputs {
  std::vector<Correction> clock;
  std::vector<ReplayEvent> events;
  // Event pumps in all: a replay that goes on past them has left its recording.
  std::uint64_t pumps = 0;
  std::vector<ValueRun> waits;        // WaitForEvent's answers, 0 or 1
  std::vector<ValueRun> refreshRates; // RefreshRate's bits
  std::vector<ValueRun> audioRates;   // AudioRate
  // The audio queue where it was not where the prediction had it (PredictQueue).
  std::vector<Correction> audioQueue;
  std::vector<ValueRun> terminal; // ConsoleIsTerminal, 0 or 1
  std::vector<WallTime> wallTimes;
  std::vector<EnvironmentRead> environment;
  bool operator==(const ReplayInputs&) const = default;
};

// The digest of a file the run wrote, as it was at the end, and how often it was written.
struct WrittenFile {
  std::string name;
  std::uint64_t writes = 0;
  std::uint64_t digest = 0; // of the contents at the end; 0 when the file was gone
  bool operator==(const WrittenFile&) const = default;
};

// What the run came to.
struct ReplayResult {
  std::int32_t score = 0;
  std::uint64_t frames = 0;
  std::uint64_t lastFrameDigest = 0;
  std::uint64_t portDigest = 0;
  std::uint64_t outputDigest = 0; // standard output
  std::vector<WrittenFile> files;
  bool operator==(const ReplayResult&) const = default;
};

inline std::uint64_t ZigZag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t UnZigZag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// The clock after a sleep or wait of seconds: always later for any time at all, so that a
// loop waiting for a moment reaches it even where the sum rounds back to the old value.
inline double AdvanceClock(double clock, double seconds) {
  if (!(seconds > 0.0)) {
    return clock;
  }
  const double later = clock + seconds;
  return later > clock ? later : std::nextafter(clock, clock + 1.0);
}

// The audio queue as the machine sees it: what it held at the last reading, plus what was
// queued since, less what the device plays at its rate in the time between (never below
// nothing). The recording keeps the real reading only where it strays further than
// kQueueSlackSeconds from this.
inline std::uint64_t PredictQueue(std::uint64_t last, std::uint64_t queuedSince, double seconds,
                                  int rate) {
  const double played = seconds > 0.0 && rate > 0 ? std::floor(seconds * rate) : 0.0;
  const double left = static_cast<double>(last + queuedSince) - played;
  return left > 0.0 ? static_cast<std::uint64_t>(left) : 0;
}

struct Replay {
  static constexpr double kClockStepSeconds = 1e-4;
  static constexpr double kClockSlackSeconds = 2e-3;
  static constexpr double kQueueSlackSeconds = 4e-3;

  std::string programVersion;
  std::string recordedOn; // the host: "window", "browser" or "headless"
  std::string recordedAt; // local date and time, "2026-12-21 14:05:09"
  // Which game of the run this replay is of (1 for the first "Start Game"), and how that game
  // ended: "game over", "escape", "window closed", "error" or "ended".
  std::uint32_t game = 1;
  std::string ending;
  std::vector<ReplayFile> startFiles;
  std::vector<ReplaySuppliedFile> suppliedFiles;
  ReplayInputs inputs;
  // A one-byte check of each frame presented, of every frame, port access and file write
  // until then: a run that went otherwise fails the check from the frame it did so on.
  std::vector<std::uint8_t> frameChecks;
  ReplayResult result;
  bool operator==(const Replay&) const = default;
};

} // namespace gh
