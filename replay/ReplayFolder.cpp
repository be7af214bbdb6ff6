// Replay files read and written whole, and the game folder's replays/ with its pruning.
// SPDX-License-Identifier: MIT
#include "replay/ReplayFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/FileCalls.h"
#include "host/SafeFiles.h"
#include "replay/GameFiles.h"
#include "replay/PrintableText.h"
#include "replay/ReplayFile.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReplayExtension = ".ghreplay";

// The permission bits of a replay kept in the game folder: the group's and others' of its
// Score.Dat (a shared score's replays are shared), none without one, and never more than
// any of the player's files that it carries allows.
unsigned ReplayMode(const fs::path& gameFolder, const Replay& replay) {
  FileCalls& calls = HostFileCalls();
  auto modeOf = [&](const std::string& name) -> std::optional<unsigned> {
    std::string real;
    FileInfo info;
    if (FollowLinks((gameFolder / name).string(), real, calls) == 0 &&
        calls.InfoOfName(real, info) == 0 && info.kind == FileKind::Regular) {
      return info.mode;
    }
    return std::nullopt;
  };
  unsigned shared = modeOf("Score.Dat").value_or(0) & 0066u;
  for (const ReplayFile& file : replay.startFiles) {
    if (file.contents) {
      if (const std::optional<unsigned> mode = modeOf(file.name)) {
        shared &= *mode;
      }
    }
  }
  return 0600u | shared;
}

// The score in a kept replay's name, or none for a file that is not one of ours.
std::optional<long> ScoreInName(const std::string& name) {
  const std::string_view extension = kReplayExtension;
  const auto at = name.rfind("_score-");
  if (name.size() <= extension.size() || !name.ends_with(extension) || at == std::string::npos) {
    return std::nullopt;
  }
  std::string digits = name.substr(at + 7, name.size() - extension.size() - at - 7);
  // A second game in the same second has "-2" after its score.
  if (const auto extra = digits.find('-', 1); extra != std::string::npos) {
    digits.erase(extra);
  }
  char* end = nullptr;
  const long score = std::strtol(digits.c_str(), &end, 10);
  if (digits.empty() || *end != '\0') {
    return std::nullopt;
  }
  return score;
}

void PruneReplayFolder(const fs::path& folder) {
  std::vector<std::pair<std::string, long>> kept; // name and score, oldest first
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (auto score = ScoreInName(name); score && entry.is_regular_file(error)) {
      kept.emplace_back(name, *score);
    }
  }
  if (kept.size() <= static_cast<std::size_t>(kKeptReplays)) {
    return;
  }
  std::sort(kept.begin(), kept.end());
  // The best score's replay stays: the first made of the highest score.
  std::string best;
  long bestScore = 0;
  for (const auto& [name, score] : kept) {
    if (best.empty() || score > bestScore) {
      best = name;
      bestScore = score;
    }
  }
  for (std::size_t i = 0; i + kKeptReplays < kept.size(); ++i) {
    if (kept[i].first != best) {
      fs::remove(folder / kept[i].first, error);
    }
  }
}

} // namespace

std::string ReplayFileName(const Replay& replay) {
  // The date and time without the offset from UTC.
  std::string date = replay.recordedAt.substr(0, replay.recordedAt.find(" +"));
  date = date.substr(0, date.find(" -"));
  std::replace(date.begin(), date.end(), ' ', '_');
  date.erase(std::remove(date.begin(), date.end(), ':'), date.end());
  return date + "_score-" + std::to_string(replay.result.score) + kReplayExtension;
}

bool WriteReplayFile(const fs::path& path, const Replay& replay, std::string& failure) {
  FileFailure why;
  if (!WriteFileSafely(path.string(), EncodeReplay(replay), why)) {
    failure = why.message;
    return false;
  }
  return true;
}

bool SaveIntoReplayFolder(const fs::path& folder, const Replay& replay, std::string& failure) {
  // Never through a link: whoever may write in the game folder could lead the replays, and
  // the pruning of old ones, anywhere.
  if (FileInfo info;
      HostFileCalls().InfoOfName(folder.string(), info) == 0 && info.kind == FileKind::Link) {
    failure = "cannot keep replays in " + folder.string() + ": it is a link, which is not followed";
    return false;
  }
  FileFailure why;
  if (!MakeDirectories(folder.string(), why)) {
    failure = why.message;
    return false;
  }
  // What a replay's write stopped half-way left behind, whatever game it was of.
  RemoveLeftoversIn(folder.string(), [](std::string_view entry) {
    const std::size_t end = entry.find(kReplayExtension);
    return end != std::string_view::npos &&
           IsTemporaryName(entry.substr(0, end + std::string_view(kReplayExtension).size()), entry);
  });
  const std::string bytes = EncodeReplay(replay);
  const unsigned mode = ReplayMode(folder.parent_path(), replay);
  std::string name = ReplayFileName(replay);
  // Two games in one second: the later one's name gets a number (its score stays readable).
  for (int extra = 2;; ++extra) {
    if (WriteFileSafely((folder / name).string(), bytes, why,
                        {.replaceExisting = false, .newFileMode = mode})) {
      break;
    }
    if (why.error != EEXIST || extra > 99) {
      failure = why.message;
      return false;
    }
    name = ReplayFileName(replay);
    name.insert(name.size() - std::string_view(kReplayExtension).size(),
                "-" + std::to_string(extra));
  }
  PruneReplayFolder(folder);
  return true;
}

bool ReadReplayFile(const fs::path& path, Replay& replay, std::string& failure) {
  std::string bytes;
  if (!ReadRegularFile(path, kLargestReplayBytes, bytes, failure)) {
    return false;
  }
  return ReadReplayBytes(bytes, path.string(), replay, failure);
}

bool ReadReplayBytes(std::string_view bytes, const std::string& from, Replay& replay,
                     std::string& failure) {
  ReplayReadResult read = DecodeReplay(bytes);
  if (!read.replay) {
    failure = PrintableText(from) + ": " + read.error;
    return false;
  }
  replay = std::move(*read.replay);
  return true;
}

} // namespace gh
