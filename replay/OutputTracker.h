// Digests of what a run puts out, kept by a recording and its replay alike.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"
#include "platform/PortBus.h"

namespace gh {

// Digests of what a run puts out: every frame presented, every port access, every write
// to a file and standard output. A recording and its replay each keep one, and agree
// exactly when the runs did the same.
class OutputTracker : public PortWatcher {
public:
  // The frame's digest; returns the one-byte check of the run up to and including it. A
  // frame's digest is made of a digest of each pixel row, and only the rows that the frame
  // says may have changed are read again.
  std::uint8_t OnPresent(const FrameView& frame);
  void OnPortAccess(bool write, std::uint16_t port, std::uint8_t value) override;
  // Bytes written to the named file at a byte offset (the offset is not known to every
  // caller: the digest takes the order of the writes instead).
  void OnFileWrite(const std::string& name, std::string_view bytes);
  // The named file was cut to a length.
  void OnFileTruncate(const std::string& name, std::int64_t length);
  void OnStandardOutput(std::string_view bytes);

  std::uint64_t frames() const { return frames_; }
  std::uint64_t lastFrameDigest() const { return lastFrame_; }
  std::uint64_t portDigest() const { return ports_; }
  std::uint64_t outputDigest() const { return output_; }
  // How often each file was written or cut.
  const std::map<std::string, std::uint64_t>& fileWrites() const { return fileWrites_; }

private:
  std::uint64_t DigestRows(const FrameView& frame, std::uint64_t digest);

  std::uint64_t frames_ = 0;
  std::uint64_t run_ = 0; // every frame, port access and write so far
  std::uint64_t lastFrame_ = 0;
  int rowWidth_ = 0;
  std::vector<std::uint64_t> rowDigests_; // of the frame presented last
  std::uint64_t ports_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t output_ = 0;
  std::map<std::string, std::uint64_t> fileWrites_;
};

} // namespace gh
