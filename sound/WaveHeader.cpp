// A sound file's header read field by field, in pieces, bytes past the end read as zero.
// SPDX-License-Identifier: MIT
#include "sound/WaveHeader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/FileChannels.h"

namespace gh {
namespace {

// Reads a file strictly in sequence, a field at a time. The bytes come from the channel in
// larger pieces, so a header costs a few reads rather than one per field; what the fields
// see is the same: bytes past the end of the file are zero and are not counted.
class SequentialReader {
public:
  SequentialReader(FileChannels& channels, int channel) : channels_(channels), channel_(channel) {}

  void Take(std::uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (next_ == held_ && !Refill()) {
        std::fill(out + i, out + size, std::uint8_t{0});
        return;
      }
      out[i] = buffer_[next_++];
      ++consumed_;
    }
  }

  template <typename Number> Number Little() {
    std::array<std::uint8_t, sizeof(Number)> bytes{};
    Take(bytes.data(), bytes.size());
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
      value = value << 8 | bytes[i];
    }
    return static_cast<Number>(value);
  }

  std::array<std::uint8_t, 4> Id() {
    std::array<std::uint8_t, 4> id{};
    Take(id.data(), id.size());
    return id;
  }

  std::int64_t consumed() const { return consumed_; }

private:
  bool Refill() {
    if (atEnd_) {
      return false;
    }
    held_ = channels_.Read(channel_, buffer_.data(), buffer_.size());
    next_ = 0;
    atEnd_ = held_ < buffer_.size();
    return held_ > 0;
  }

  FileChannels& channels_;
  int channel_;
  std::array<std::uint8_t, 512> buffer_{};
  std::size_t held_ = 0;
  std::size_t next_ = 0;
  bool atEnd_ = false;
  std::int64_t consumed_ = 0;
};

bool IsFact(const std::array<std::uint8_t, 4>& id) {
  static constexpr char kFact[] = "FACT";
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (std::toupper(id[i]) != kFact[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

std::int16_t CountFromLength(std::int64_t length) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(length & 0xFFFF));
}

WaveHeader ReadWaveHeader(FileChannels& channels, const std::string& fileName,
                          std::int16_t& count) {
  const int channel = channels.LowestFree();
  channels.Open(channel, fileName, FileMode::Binary);
  if (count == -1) {
    count = CountFromLength(channels.Length(channel));
  }

  SequentialReader in(channels, channel);
  WaveHeader header;
  header.riffId = in.Id();
  header.riffSize = in.Little<std::int32_t>();
  header.waveId = in.Id();
  header.fmtId = in.Id();
  header.fmtLength = in.Little<std::int32_t>();
  header.formatTag = in.Little<std::int16_t>();
  header.channels = in.Little<std::int16_t>();
  header.sampleRate = in.Little<std::int32_t>();
  header.byteRate = in.Little<std::int32_t>();
  header.blockAlign = in.Little<std::int16_t>();
  header.bitsPerSample = in.Little<std::int16_t>();

  // The rest of a longer format chunk, skipped byte by byte; the difference is taken in
  // 32 bits and then as a signed 16-bit number.
  const auto extra = static_cast<std::int16_t>(static_cast<std::uint32_t>(header.fmtLength) - 16u);
  for (std::int16_t i = 0; i < extra; ++i) {
    std::uint8_t skipped;
    in.Take(&skipped, 1);
  }

  header.chunkId = in.Id();
  if (IsFact(header.chunkId)) {
    header.factValue = in.Little<std::int32_t>(); // the fact chunk's size
    header.factValue = in.Little<std::int32_t>(); // its sample count
    header.chunkId = in.Id();
  }
  header.dataLength = in.Little<std::int32_t>();
  header.dataOffset = static_cast<std::int16_t>(in.consumed());

  channels.Close(channel);
  return header;
}

} // namespace gh
