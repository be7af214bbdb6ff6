// The output digests' implementation: frames, port accesses, file writes and standard output.
// SPDX-License-Identifier: MIT
#include "replay/OutputTracker.h"

#include <algorithm>

#include "replay/Digest.h"

namespace gh {

// Folds what a run puts out into running digests, so that two runs can be compared by a few
// numbers. Port accesses and file writes each extend a digest of their own, and presenting a frame
// mixes both with the frame's digest into run_, whose top byte is the check. Standard output stays
// apart in output_ and does not affect the checks.
std::uint8_t OutputTracker::OnPresent(const FrameView& frame) {
  std::uint64_t digest =
      DigestMix(static_cast<std::uint64_t>(frame.width), static_cast<std::uint64_t>(frame.height));
  if (frame.palette) {
    digest = DigestBytes(frame.palette->data(), sizeof(*frame.palette), digest);
  }
  if (frame.pixels) {
    digest = DigestRows(frame, digest);
  }
  lastFrame_ = digest;
  ++frames_;
  run_ = DigestMix(DigestMix(DigestMix(run_, digest), ports_), writes_);
  return static_cast<std::uint8_t>(run_ >> 56);
}

// Reads only the rows from changedBegin up to, but not including, changedEnd, then mixes in every
// cached row: a range of 10 to 12 reads rows 10 and 11. The range must therefore cover all that
// changed since the last call.
std::uint64_t OutputTracker::DigestRows(const FrameView& frame, std::uint64_t digest) {
  const auto width = static_cast<std::size_t>(std::max(frame.width, 0));
  const auto height = static_cast<std::size_t>(std::max(frame.height, 0));
  std::size_t begin = static_cast<std::size_t>(std::max(frame.changedBegin, 0));
  std::size_t end = static_cast<std::size_t>(std::max(frame.changedEnd, 0));
  if (frame.width != rowWidth_ || rowDigests_.size() != height) {
    // With a new size the cached rows no longer fit, so the whole frame is read whatever its
    // range.
    rowWidth_ = frame.width;
    rowDigests_.assign(height, 0);
    begin = 0;
    end = height;
  }
  end = std::min(end, height);
  for (std::size_t row = begin; row < end; ++row) {
    rowDigests_[row] = DigestBytes(frame.pixels + row * width, width);
  }
  for (const std::uint64_t row : rowDigests_) {
    digest = DigestMix(digest, row);
  }
  return digest;
}

void OutputTracker::OnPortAccess(bool write, std::uint16_t port, std::uint8_t value) {
  // Write flag, port and value take separate bits, so different accesses pack differently: writing
  // 0x56 to port 0x1234 gives 0x1123456.
  ports_ =
      DigestMix(ports_, (write ? 1ull << 24 : 0) | static_cast<std::uint64_t>(port) << 8 | value);
}

void OutputTracker::OnFileWrite(const std::string& name, std::string_view bytes) {
  writes_ = DigestText(bytes, DigestText(name, writes_));
  ++fileWrites_[name];
}

void OutputTracker::OnFileTruncate(const std::string& name, std::int64_t length) {
  writes_ = DigestMix(DigestText(name, writes_), static_cast<std::uint64_t>(length));
  ++fileWrites_[name];
}

void OutputTracker::OnStandardOutput(std::string_view bytes) {
  output_ = DigestText(bytes, output_);
}

} // namespace gh
