// The Sound Blaster Pro's implementation: DSP commands, 8-bit DMA output and the mixer.
// SPDX-License-Identifier: MIT
#include "platform/SoundBlaster.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/SoundBlasterRegisters.h"

namespace gh {
namespace {

using namespace blaster;

// The number in text (hex or decimal) when all of it is digits of that base.
std::optional<unsigned long> WholeNumber(std::string_view text, int base) {
  if (text.empty() || text.size() > 8) {
    return std::nullopt;
  }
  const std::string digits(text);
  char* end = nullptr;
  const unsigned long value = std::strtoul(digits.c_str(), &end, base);
  if (end != digits.c_str() + digits.size() ||
      !std::isxdigit(static_cast<unsigned char>(digits[0]))) {
    return std::nullopt;
  }
  return value;
}

// Operand bytes that follow each DSP command this card knows.
int OperandsOf(std::uint8_t command) {
  switch (command) {
  case kDirectOutput:
  case kSetTimeConstant:
  case kInvertByte:
  case kWriteTest: return 1;
  case kSingleCycleOutput:
  case kSetBlockSize: return 2;
  default: return 0;
  }
}

float Centered(std::uint8_t sample) {
  return (static_cast<float>(sample) - 128.0f) / 128.0f;
}

// The mixer's levels run in steps of 2 dB up to 0 dB at 15, 10^(-2 (15 - level) / 20); 0 is
// silent. Written out, as the nearest floats: worked out at start-up, the power function
// would bring the maths library's tables into memory for these sixteen numbers.
constexpr std::array<float, 16> kLevelGain = {
    0.0f,         0.0398107171f, 0.050118722f, 0.0630957335f, 0.0794328228f, 0.100000001f,
    0.125892535f, 0.158489317f,  0.199526235f, 0.251188636f,  0.316227764f,  0.398107171f,
    0.501187205f, 0.630957365f,  0.794328213f, 1.0f};

} // namespace

// One of two BLASTER readers, on purpose. This one is the card's own: it decides where the
// emulated hardware sits, entry by entry, the way a driver's setup reads it. The game's reader
// (sound/BlasterSettings.cpp) keeps the game's own looser rules, odd results included, to find
// where it looks for the card; neither may take the other's rules.
SoundBlasterLocation SoundBlasterLocation::FromBlaster(std::optional<std::string_view> value) {
  SoundBlasterLocation location;
  if (!value) {
    return location;
  }
  std::string_view rest = *value;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(end);

    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
    const std::string_view number = entry.substr(1);
    if (letter == 'A') {
      if (auto port = WholeNumber(number, 16); port && *port >= 0x100 && *port <= 0xFFF0) {
        location.basePort = static_cast<std::uint16_t>(*port);
      }
    } else if (letter == 'D') {
      if (auto channel = WholeNumber(number, 10); channel && *channel <= 3) {
        location.dmaChannel = static_cast<int>(*channel);
      }
    } else if (letter == 'I') {
      if (auto irq = WholeNumber(number, 10); irq && *irq >= 2 && *irq <= 7) {
        location.irq = static_cast<int>(*irq);
      }
    }
  }
  return location;
}

SoundBlaster::SoundBlaster(std::uint16_t basePort, DmaRequestLine& dma, InterruptLine& irq)
    : basePort_(basePort), dma_(dma), irq_(irq) {
  ResetMixer();
}

std::uint8_t SoundBlaster::In(std::uint16_t port) {
  switch (static_cast<std::uint16_t>(port - basePort_)) {
  case kMixerIndex: return mixerIndex_;
  case kMixerData: return mixer_[mixerIndex_];
  case kDspReadData:
    if (!readBuffer_.empty()) {
      lastRead_ = readBuffer_.front();
      readBuffer_.pop_front();
    }
    return lastRead_;
  case kDspWrite: return 0x7F; // write buffer free
  case kDspReadStatus: irq_.Lower(); return readBuffer_.empty() ? 0x7F : 0xFF;
  default: return PortBus::kFloatingBus;
  }
}

void SoundBlaster::Out(std::uint16_t port, std::uint8_t value) {
  switch (static_cast<std::uint16_t>(port - basePort_)) {
  case kMixerIndex: mixerIndex_ = value; break;
  case kMixerData:
    if (mixerIndex_ == kMixerReset) {
      ResetMixer();
    } else {
      mixer_[mixerIndex_] = value;
    }
    break;
  case kDspReset:
    // A reset is a 1 followed by a 0.
    if (value & 0x01) {
      resetHigh_ = true;
    } else if (resetHigh_) {
      resetHigh_ = false;
      ResetDsp();
    }
    break;
  case kDspWrite: CommandByte(value); break;
  default: break;
  }
}

void SoundBlaster::CommandByte(std::uint8_t value) {
  if (operandsWanted_ > operandsHeld_) {
    operands_[static_cast<std::size_t>(operandsHeld_++)] = value;
  } else {
    command_ = value;
    operandsWanted_ = OperandsOf(value);
    operandsHeld_ = 0;
  }
  if (operandsHeld_ == operandsWanted_) {
    operandsWanted_ = operandsHeld_ = 0;
    Execute();
  }
}

void SoundBlaster::Execute() {
  const std::uint16_t word = static_cast<std::uint16_t>(operands_[0] | operands_[1] << 8);
  switch (command_) {
  case kDirectOutput: dac_ = {operands_[0], operands_[0]}; break; // direct output of one sample
  case kSingleCycleOutput: StartTransfer(word + 1u); break;       // 8-bit single-cycle DMA output
  case kSetTimeConstant: timeConstant_ = operands_[0]; break;
  case kSetBlockSize: blockSize_ = word; break;
  case kHighSpeedOutput:
    StartTransfer(blockSize_ + 1u);
    break; // 8-bit high-speed single-cycle output
  case kPauseDma: paused_ = true; break;
  case kContinueDma: paused_ = false; break;
  case kSpeakerOn:
    jump_ = jump_ || !speakerOn_;
    speakerOn_ = true;
    break;
  case kSpeakerOff:
    jump_ = jump_ || speakerOn_;
    speakerOn_ = false;
    break;
  case kSpeakerStatus: Answer(speakerOn_ ? 0xFF : 0x00); break;
  case kInvertByte: Answer(static_cast<std::uint8_t>(~operands_[0])); break;
  case kVersion:
    Answer(kVersionMajor);
    Answer(kVersionMinor);
    break;
  case kWriteTest: testRegister_ = operands_[0]; break;
  case kReadTest: Answer(testRegister_); break;
  case kRaiseInterrupt: irq_.Raise(); break;
  default: break;
  }
}

void SoundBlaster::StartTransfer(std::uint32_t bytes) {
  playing_ = true;
  paused_ = false;
  remaining_ = bytes;
  jump_ = true;
}

void SoundBlaster::EndTransfer() {
  playing_ = false;
  remaining_ = 0;
  dac_ = {0x80, 0x80};
  jump_ = true;
  irq_.Raise();
}

void SoundBlaster::ResetDsp() {
  if (playing_) {
    playing_ = false;
    remaining_ = 0;
    dac_ = {0x80, 0x80};
  }
  paused_ = false;
  jump_ = jump_ || speakerOn_;
  speakerOn_ = false;
  operandsWanted_ = operandsHeld_ = 0;
  readBuffer_.assign(1, kResetAnswer);
  irq_.Lower();
}

void SoundBlaster::ResetMixer() {
  mixer_.fill(0);
  mixer_[kVoiceVolume] = 0x99; // kept for reads; the voice path plays at full level
  mixer_[kMicVolume] = 0x01;
  mixer_[kOutputControl] = 0x00; // mono
  mixer_[kMasterVolume] = 0x99;
  mixer_[kFmVolume] = 0x99;
  mixer_[kCdVolume] = 0x11;
  mixer_[kLineVolume] = 0x11;
}

double SoundBlaster::FrameRate() const {
  const double byteRate = 1000000.0 / (256.0 - timeConstant_);
  return stereo() ? byteRate / 2.0 : byteRate;
}

StereoSample SoundBlaster::Level() const {
  if (!speakerOn_) {
    return {};
  }
  const std::uint8_t master = mixer_[kMasterVolume];
  return StereoSample{Centered(dac_[0]) * kLevelGain[master >> 4],
                      Centered(dac_[1]) * kLevelGain[master & 0x0F]};
}

bool SoundBlaster::AtRest() const {
  const StereoSample level = Level();
  return !playing_ && !jump_ && level.left == 0.0f && level.right == 0.0f && last_.left == 0.0f &&
         last_.right == 0.0f && glide_.left == 0.0f && glide_.right == 0.0f;
}

StereoSample SoundBlaster::NextFrame() {
  if (playing_ && remaining_ == 0) {
    EndTransfer(); // the block's last sample has had its frame
  }
  if (playing_ && !paused_) {
    const bool twoSides = stereo();
    for (std::size_t side = 0; side < (twoSides ? 2u : 1u) && remaining_ > 0; ++side) {
      std::uint8_t sample = 0x80;
      if (dma_.Request(std::span<std::uint8_t>(&sample, 1)) == 0) {
        break; // no data from the channel: the DSP waits and holds its output
      }
      dac_[side] = sample;
      if (!twoSides) {
        dac_[1] = sample;
      }
      --remaining_;
    }
  }

  const StereoSample level = Level();
  if (jump_) {
    // Carry on from where the output stood, then die away towards the new signal.
    glide_.left = last_.left - level.left;
    glide_.right = last_.right - level.right;
    jump_ = false;
  }
  const StereoSample out{level.left + glide_.left, level.right + glide_.right};
  if (glide_.left != 0.0f || glide_.right != 0.0f) {
    const float decay = static_cast<float>(std::exp(-1.0 / (kGlideSeconds * FrameRate())));
    glide_.left = std::abs(glide_.left) < 1e-5f ? 0.0f : glide_.left * decay;
    glide_.right = std::abs(glide_.right) < 1e-5f ? 0.0f : glide_.right * decay;
  }
  last_ = out;
  return out;
}

} // namespace gh
