// A video or animated picture being encoded: the pictures at their moments and the sound.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "replay/export/ExportRequest.h"
#include "replay/export/ScaledPicture.h"

namespace gh {

class MediaFile {
public:
  virtual ~MediaFile() = default;
  // The picture from `seconds` of the clip on (each later than the one before), with the
  // picture rows [firstRow, endRow) changed since the picture before.
  virtual bool Picture(double seconds, const ScaledPicture& picture, int firstRow, int endRow,
                       std::string& failure) = 0;
  // The next frames of the sound track (48 kHz interleaved stereo), for a format with sound.
  virtual bool Sound(const std::int16_t* stereoFrames, std::size_t frameCount,
                     std::string& failure) = 0;
  // The clip ends at `seconds`: the last picture lasts until then. Returns the file's bytes.
  virtual bool Finish(double seconds, std::string& bytes, std::string& failure) = 0;
};

// A file of the format (WebM, MP4 or GIF) with pictures `width` x `height`; none, with the
// reason, where this build cannot make one.
std::unique_ptr<MediaFile> OpenMediaFile(ExportFormat format, int width, int height,
                                         std::string& failure);

} // namespace gh
