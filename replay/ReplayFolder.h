// Replay files on disk: read and written whole, and the replays a game folder keeps.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "replay/Replay.h"

namespace gh {

// The replays kept in a folder: each finished game's under its date and score, the last
// kKeptReplays of them and the best score's as long as no other beats it.
constexpr int kKeptReplays = 20;
// A kept replay's name: its date and time (without the offset from UTC) and its score.
std::string ReplayFileName(const Replay& replay);
// Writes the replay into folder (made when missing), then removes the replays that are no
// longer kept. Returns false with the reason when the replay could not be written.
bool SaveIntoReplayFolder(const std::filesystem::path& folder, const Replay& replay,
                          std::string& failure);
// Writes a file whole or not at all: a new file beside it, renamed over it.
bool WriteReplayFile(const std::filesystem::path& path, const Replay& replay, std::string& failure);

// Reads a replay file (a regular file no longer than any replay); false with the reason.
bool ReadReplayFile(const std::filesystem::path& path, Replay& replay, std::string& failure);
// Reads a replay from its bytes; false with the reason, which names where they came from.
bool ReadReplayBytes(std::string_view bytes, const std::string& from, Replay& replay,
                     std::string& failure);

} // namespace gh
