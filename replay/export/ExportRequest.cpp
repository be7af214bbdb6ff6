// The export formats by their file extensions.
// SPDX-License-Identifier: MIT
#include "replay/export/ExportRequest.h"

#include <algorithm>
#include <cctype>

namespace gh {

// Turns a path's extension into an export format, ignoring case, and a format into its name for
// messages.
std::optional<ExportFormat> FormatOfPath(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The unsigned char matters: tolower is undefined for the negative values that a signed char
  // gives for bytes above 127.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".wav") {
    return ExportFormat::Wav;
  }
  if (extension == ".webm") {
    return ExportFormat::Webm;
  }
  if (extension == ".mp4") {
    return ExportFormat::Mp4;
  }
  if (extension == ".gif") {
    return ExportFormat::Gif;
  }
  return std::nullopt;
}

std::string FormatName(ExportFormat format) {
  switch (format) {
  case ExportFormat::Wav: return "WAV";
  case ExportFormat::Webm: return "WebM";
  case ExportFormat::Mp4: return "MP4";
  case ExportFormat::Gif: return "GIF";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "";
}

} // namespace gh
