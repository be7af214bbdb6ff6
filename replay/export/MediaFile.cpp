// The media files' loader: FFmpeg and giflib sit in a module of their own (media/Encoders.cpp),
// opened at the first video or GIF an export makes, so that no other start loads them.
// SPDX-License-Identifier: MIT
#include "replay/export/MediaFile.h"

#include "host/PrivateModule.h"

namespace gh {
namespace {

using OpenEntry = MediaFile* (*)(int format, int width, int height, std::string* failure);

// The module's entry, looked for once; none with the reason where no module opens.
OpenEntry FindEntry(std::string& failure) {
  static std::string reason;
  static const auto entry = reinterpret_cast<OpenEntry>(FindModuleEntry(
      "glimmerhunter-media.so", "GLIMMERHUNTER_MEDIA_MODULE", "gh_open_media_file", reason));
  if (!entry) {
    failure = reason;
  }
  return entry;
}

} // namespace

std::unique_ptr<MediaFile> OpenMediaFile(ExportFormat format, int width, int height,
                                         std::string& failure) {
  std::string why;
  const OpenEntry entry = FindEntry(why);
  if (!entry) {
    failure = "exporting to " + FormatName(format) + " needs FFmpeg's libraries: " + why;
    return nullptr;
  }
  return std::unique_ptr<MediaFile>(entry(static_cast<int>(format), width, height, &failure));
}

} // namespace gh
