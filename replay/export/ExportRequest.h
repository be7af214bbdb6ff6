// What an export of a replay is asked for: the file, its kind, the picture's size and the clip.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace gh {

enum class ExportFormat { Wav, Webm, Mp4, Gif };

// The format a file's extension names (.wav, .webm, .mp4, .gif, in any case); none for others.
std::optional<ExportFormat> FormatOfPath(const std::filesystem::path& path);
// "WAV", "WebM", ...: for messages.
std::string FormatName(ExportFormat format);

struct ExportRequest {
  std::filesystem::path output;
  ExportFormat format = ExportFormat::Wav;
  // The sound's rate: the machine's own 48 kHz stream as it is, another resampled.
  int rate = 48000;
  // The picture at whole multiples of 640 x 480, the size the window shows it at, each pixel
  // by the nearest one of the emulated display's (a 320 x 200 frame is stretched to 4:3).
  int scale = 1;
  // The clip, in seconds of the emulated PC's time from the game's beginning (where --play
  // begins showing it): from startAt to stopAt, or the game's last `last` seconds.
  double startAt = 0.0;
  std::optional<double> stopAt;
  std::optional<double> last;
  // Told now and then how far the export has come: seconds of the clip done, and of the clip
  // in all when that is known (0 when not).
  std::function<void(double done, double total)> progress;
};

// The largest --scale: 5120 x 3840, as far as the encoders go.
constexpr int kLargestExportScale = 8;
// Sound rates --rate takes.
constexpr int kLowestExportRate = 8000;
constexpr int kHighestExportRate = 192000;

} // namespace gh
