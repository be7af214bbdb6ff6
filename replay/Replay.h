// A replay: everything a run took from its host on the machine's time, and what came of it.
// SPDX-License-Identifier: MIT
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
// The emulated PC keeps its own time, so a run is its start and its inputs on that time:
// each host event with the poll it reached the machine at, and each time skip (a stall of
// the host, or the time an unthrottled stretch took) with the poll it was made at. Nothing
// of how the host slept, refreshed its display or played its sound is kept: none of it
// reaches the machine.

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

// One keyboard or window event, delivered at the machine's poll of that number
// (Machine::polls(), counted from 1).
struct ReplayEvent {
  enum class Kind : std::uint8_t { Text, Key, KeyCode, Break, Quit };
  std::uint64_t poll = 0;
  Kind kind = Kind::Quit;
  char32_t codePoint = 0;     // Text
  std::uint8_t scanCode = 0;  // Key, KeyCode
  std::uint8_t character = 0; // KeyCode
  bool ctrlC = false;         // Break
  bool operator==(const ReplayEvent&) const = default;
};

// The machine's time jumped on by this many microseconds at the poll of that number.
struct TimeSkip {
  std::uint64_t poll = 0;
  std::uint64_t microseconds = 0;
  bool operator==(const TimeSkip&) const = default;
  double seconds() const { return static_cast<double>(microseconds) * 1e-6; }
};

// A variable of the environment the program read, with the value it had (an empty one for
// a variable kept private).
struct EnvironmentRead {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const EnvironmentRead&) const = default;
};

// What the machine took from its host as it started.
struct ReplayStart {
  WallTime timeOfDay;                       // the machine's clock starts from it
  bool terminal = false;                    // the console check's answer
  std::vector<EnvironmentRead> environment; // each variable once, as first read
  bool operator==(const ReplayStart&) const = default;
};

// What the host gave the machine on the machine's time.
struct ReplayInputs {
  std::vector<ReplayEvent> events;
  std::vector<TimeSkip> skips;
  // Polls in all: a replay that goes on past them has left its recording.
  std::uint64_t polls = 0;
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

struct Replay {
  std::string programVersion;
  std::string recordedOn; // the host: "window", "browser" or "headless"
  // The local date and time at the start with its offset from UTC,
  // "2026-12-21 14:05:09 +0100".
  std::string recordedAt;
  // Which game of the run this replay is of (1 for the first "Start Game"), and how that game
  // ended: "game over", "escape", "window closed", "error" or "ended".
  std::uint32_t game = 1;
  std::string ending;
  ReplayStart start;
  std::vector<ReplayFile> startFiles;
  std::vector<ReplaySuppliedFile> suppliedFiles;
  ReplayInputs inputs;
  // A check of each frame presented, of every frame, port access and file write until then:
  // a run that went otherwise fails the check from the frame it did so on (or, a check being
  // a few bits, from one of the frames just after). Only its low frameCheckBits bits count:
  // 4 in the files written now (half a byte a frame), 8 in the first format-2 files.
  std::vector<std::uint8_t> frameChecks;
  std::uint8_t frameCheckBits = 4;
  ReplayResult result;
  // The checks compared by the bits both sides keep: a replay in memory, with its whole
  // checks, is the same as itself read back from its file.
  bool operator==(const Replay& other) const;
};

// A frame's check as a replay keeping that many bits of each keeps it.
inline std::uint8_t KeptCheck(std::uint8_t check, std::uint8_t bits) {
  return bits >= 8 ? check : static_cast<std::uint8_t>(check & ((1u << bits) - 1u));
}

inline bool Replay::operator==(const Replay& other) const {
  const std::uint8_t bits =
      frameCheckBits < other.frameCheckBits ? frameCheckBits : other.frameCheckBits;
  if (frameChecks.size() != other.frameChecks.size()) {
    return false;
  }
  for (std::size_t i = 0; i < frameChecks.size(); ++i) {
    if (KeptCheck(frameChecks[i], bits) != KeptCheck(other.frameChecks[i], bits)) {
      return false;
    }
  }
  return programVersion == other.programVersion && recordedOn == other.recordedOn &&
         recordedAt == other.recordedAt && game == other.game && ending == other.ending &&
         start == other.start && startFiles == other.startFiles &&
         suppliedFiles == other.suppliedFiles && inputs == other.inputs && result == other.result;
}

} // namespace gh
