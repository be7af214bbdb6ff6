// The scoreboard's rules for a replay, beside its re-play.
#include "server/Rules.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/Keyboard.h"
#include "replay/Digest.h"

namespace gh::server {
namespace {

const std::vector<std::string> kSuppliedNames = {"Sprite00.Pic", "Sound00.Snd", "Sound01.Snd",
                                                 "Sound02.Snd",  "Sound03.Snd", "Sound04.Snd",
                                                 "Sound05.Snd"};
// The VGA's frames a second (70.086 Hz); a frame is presented at most once in each.
constexpr double kMostFramesPerSecond = 70.1;
// The game keeps this much of a typed name.
constexpr std::size_t kKeptNameLength = 8;
constexpr char32_t kBackspace = 8;
constexpr std::uint8_t kEnterScanCode = 0x1C;
constexpr std::uint8_t kBackspaceScanCode = 0x0E;

const ReplayFile* StartFile(const Replay& replay, const std::string& name) {
  auto found = std::find_if(replay.startFiles.begin(), replay.startFiles.end(),
                            [&](const ReplayFile& file) { return file.name == name; });
  return found == replay.startFiles.end() ? nullptr : &*found;
}

// The value the game's line input takes from a typed line: spaces around it dropped, and a
// quoted value taken up to its closing quote.
std::string InputValue(std::string line) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string::npos) {
    return "";
  }
  line = line.substr(first, line.find_last_not_of(' ') - first + 1);
  if (line.front() == '"') {
    const auto close = line.find('"', 1);
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return line;
}

} // namespace

std::vector<SuppliedFile> DigestGameFiles(const std::filesystem::path& gameFolder) {
  std::vector<SuppliedFile> files;
  for (const std::string& name : kSuppliedNames) {
    std::ifstream in(gameFolder / name, std::ios::binary);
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
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int speed = std::stoi(text);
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
  return std::max(skipped, static_cast<double>(replay.frameChecks.size()) / kMostFramesPerSecond);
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
  if (replay.suppliedFiles.size() != game.size()) {
    return "the replay names supplied files the game does not have";
  }
  if (!SpeedOf(replay)) {
    return "the replay's Speed.Dat holds none of the game's speeds (a whole number from " +
           std::to_string(kFastestSpeed) + " to " + std::to_string(kSlowestSpeed) + ")";
  }
  if (LeastEmulatedSeconds(replay) > kLongestRunSeconds) {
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
  const std::int64_t offsetSeconds =
      (offset / 100 * 3600 + offset % 100 * 60) * (sign == '-' ? -1 : 1);
  return (local - offsetSeconds) * 1000;
}

bool IsLive(std::int64_t recordedStartMs, std::int64_t ticketIssuedMs, std::int64_t arrivedMs,
            double emulatedSeconds) {
  const std::int64_t apart = recordedStartMs - ticketIssuedMs;
  return apart <= kLiveStartWindowMs && apart >= -kLiveStartWindowMs &&
         static_cast<double>(arrivedMs - ticketIssuedMs) >= emulatedSeconds * 1000.0;
}

bool IsValidName(const std::string& name) {
  return !name.empty() && name.size() <= 16 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

std::optional<std::string> TypedBestScoreName(const Replay& replay) {
  auto written = std::find_if(replay.result.files.begin(), replay.result.files.end(),
                              [](const WrittenFile& file) { return file.name == "Score.Dat"; });
  if (written == replay.result.files.end() || written->writes == 0) {
    return std::nullopt;
  }
  // Each stretch of typing up to Enter (or the end), tried from each of its characters on: the
  // one whose record has the digest of the Score.Dat the run wrote is the name.
  std::vector<std::vector<char32_t>> lines(1);
  for (const ReplayEvent& event : replay.inputs.events) {
    const bool enter = (event.kind == ReplayEvent::Kind::Key && event.scanCode == kEnterScanCode) ||
                       (event.kind == ReplayEvent::Kind::KeyCode && event.character == '\r');
    if (event.kind == ReplayEvent::Kind::Text) {
      lines.back().push_back(event.codePoint);
    } else if (event.kind == ReplayEvent::Kind::KeyCode && event.character >= 0x20) {
      lines.back().push_back(event.character);
    } else if ((event.kind == ReplayEvent::Kind::Key && event.scanCode == kBackspaceScanCode) ||
               (event.kind == ReplayEvent::Kind::KeyCode && event.character == kBackspace)) {
      lines.back().push_back(kBackspace);
    } else if (enter || event.kind != ReplayEvent::Kind::Key) {
      lines.emplace_back();
    }
  }
  const std::string score = std::to_string(replay.result.score);
  for (const auto& line : lines) {
    for (std::size_t from = 0; from <= line.size(); ++from) {
      std::string typed;
      for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] == kBackspace) {
          if (!typed.empty()) {
            typed.pop_back();
          }
        } else if (line[i] < 0x80) {
          typed.push_back(static_cast<char>(line[i]));
        }
      }
      const std::string name = InputValue(typed).substr(0, kKeptNameLength);
      if (DigestText(score + ",\"" + name + "\"\r\n") == written->digest) {
        return name;
      }
    }
  }
  return std::nullopt;
}

} // namespace gh::server
