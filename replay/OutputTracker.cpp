#include "replay/OutputTracker.h"

#include "replay/Digest.h"

namespace gh {

std::uint8_t OutputTracker::OnPresent(const FrameView& frame) {
  std::uint64_t digest =
      DigestMix(static_cast<std::uint64_t>(frame.width), static_cast<std::uint64_t>(frame.height));
  if (frame.palette) {
    digest = DigestBytes(frame.palette->data(), sizeof(*frame.palette), digest);
  }
  if (frame.pixels) {
    digest = DigestBytes(
        frame.pixels,
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height), digest);
  }
  lastFrame_ = digest;
  ++frames_;
  run_ = DigestMix(DigestMix(DigestMix(run_, digest), ports_), writes_);
  return static_cast<std::uint8_t>(run_ >> 56);
}

void OutputTracker::OnPortAccess(bool write, std::uint16_t port, std::uint8_t value) {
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
