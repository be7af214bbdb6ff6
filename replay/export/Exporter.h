// Exporting a replay: its game's sound as a WAV file, or its pictures and sound as a video.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/export/ExportRequest.h"

namespace gh {

// Plays the replay again as fast as it goes (in a scratch folder of its own, with the game's
// files found in folders) and writes the clip of its game that the request asks for: written
// beside the file and renamed over it at the end, so that a failure leaves no part of a file.
// Returns false with the reason.
bool ExportReplay(const Replay& replay, const ReplayFolders& folders, const ExportRequest& request,
                  std::string& failure);

} // namespace gh
