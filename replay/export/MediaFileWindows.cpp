// Windows' build exports the sound alone: its video and picture formats are the desktop's.
// SPDX-License-Identifier: MIT
#include "replay/export/MediaFile.h"

namespace gh {

std::unique_ptr<MediaFile> OpenMediaFile(ExportFormat format, int, int, std::string& failure) {
  failure = "exporting to " + FormatName(format) + " is not in this build; it exports .wav only";
  return nullptr;
}

} // namespace gh
