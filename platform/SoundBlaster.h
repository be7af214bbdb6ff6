// A Sound Blaster Pro compatible card: the DSP with its 8-bit DMA output, and the mixer.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/AudioOutput.h"
#include "platform/DmaController.h"
#include "platform/InterruptController.h"
#include "platform/PortBus.h"
#include "platform/SoundBlasterRegisters.h"

namespace gh {

// Where the card sits: its base port, 8-bit DMA channel and interrupt line.
struct SoundBlasterLocation {
  static constexpr std::uint16_t kDefaultBasePort = 0x220;
  static constexpr int kDefaultDmaChannel = 1;
  static constexpr int kDefaultIrq = 5;

  std::uint16_t basePort = kDefaultBasePort;
  int dmaChannel = kDefaultDmaChannel;
  int irq = kDefaultIrq;

  // From a BLASTER value: the A entry (hex base port, 100h-FFF0h), the D entry (DMA
  // channel 0-3) and the I entry (IRQ 2-7). An entry that is missing or names nothing
  // usable leaves the card's usual setting (220h, DMA 1, IRQ 5).
  static SoundBlasterLocation FromBlaster(std::optional<std::string_view> value);
};

// A Sound Blaster Pro compatible card: the DSP (version 3.02) with its 8-bit DMA output,
// and the mixer. Ports from the base: 04h/05h mixer index and data, 06h DSP reset, 0Ah DSP
// read data, 0Ch DSP command/data (read: write-buffer status, bit 7 set = busy; the
// emulated DSP is always ready), 0Eh read-buffer status (bit 7 set = data waiting; reading
// it acknowledges the DSP's 8-bit interrupt).
//
// The DSP takes one byte a sample (two, left then right, when the mixer selects stereo)
// through its DMA request line at 1,000,000 / (256 - time constant) bytes a second, and
// raises its interrupt when a block ends. A transfer command replaces the transfer in
// progress at once, high-speed ones included. The analogue output glides from one level to
// the next where the signal would jump (transfer start, end or replacement, speaker on or
// off), so nothing clicks.
class SoundBlaster : public PortHandler, public AudioSource {
public:
  static constexpr std::uint8_t kVersionMajor = 3, kVersionMinor = 2;
  static constexpr std::uint8_t kResetAnswer = 0xAA;
  // How quickly the output glides over a jump.
  static constexpr double kGlideSeconds = 0.002;

  SoundBlaster(std::uint16_t basePort, DmaRequestLine& dma, InterruptLine& irq);
  SoundBlaster(const SoundBlaster&) = delete;
  SoundBlaster& operator=(const SoundBlaster&) = delete;

  std::uint16_t basePort() const { return basePort_; }

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  double FrameRate() const override;
  StereoSample NextFrame() override;
  // No transfer, the output at silence and no glide left to die away.
  bool AtRest() const override;

  bool playing() const { return playing_; }
  bool speakerOn() const { return speakerOn_; }
  bool stereo() const { return (mixer_[blaster::kOutputControl] & blaster::kStereoBit) != 0; }
  std::uint8_t timeConstant() const { return timeConstant_; }
  // Bytes still to come in the transfer in progress.
  std::uint32_t bytesRemaining() const { return remaining_; }
  std::uint8_t mixerRegister(std::uint8_t index) const { return mixer_[index]; }

private:
  void CommandByte(std::uint8_t value);
  void Execute();
  void StartTransfer(std::uint32_t bytes);
  void EndTransfer();
  void ResetDsp();
  void ResetMixer();
  void Answer(std::uint8_t value) { readBuffer_.push_back(value); }
  StereoSample Level() const;

  std::uint16_t basePort_;
  DmaRequestLine& dma_;
  InterruptLine& irq_;

  // DSP
  std::uint8_t command_ = 0;
  std::array<std::uint8_t, 2> operands_{};
  int operandsWanted_ = 0;
  int operandsHeld_ = 0;
  std::deque<std::uint8_t> readBuffer_;
  std::uint8_t lastRead_ = 0xFF;
  std::uint8_t testRegister_ = 0;
  bool resetHigh_ = false;
  bool speakerOn_ = false;
  std::uint8_t timeConstant_ = 0;
  std::uint16_t blockSize_ = 0; // from 48h: bytes - 1 of the next high-speed transfer
  bool playing_ = false;
  bool paused_ = false;
  std::uint32_t remaining_ = 0;
  std::array<std::uint8_t, 2> dac_{0x80, 0x80};

  // Mixer
  std::uint8_t mixerIndex_ = 0;
  std::array<std::uint8_t, 256> mixer_{};

  // Analogue output
  StereoSample last_{};
  StereoSample glide_{}; // what the output still differs from the signal, dying away
  bool jump_ = false;
};

} // namespace gh
