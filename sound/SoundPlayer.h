// The sound player that plays sound files on the Sound Blaster through its DSP and DMA.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "platform/PhysicalMemory.h"
#include "sound/BlasterSettings.h"
#include "sound/WaveHeader.h"

namespace gh {

class FileChannels;
class Machine;

// A name without a "." gets ".wav" appended; any other name stays as it is.
void ApplySoundFileName(std::string& fileName);

// The time constant for a sample rate: 256 - 1,000,000 / (channels x sampleRate), rounded
// to the nearest whole number (halves to even). "Division by zero" when the product is 0,
// "Overflow" when the product or the result does not fit (32 and 16 bits).
std::int16_t TimeConstant(std::int16_t channels, std::int32_t sampleRate);

// The bytes one call plays: count when it is below the data length, else the data length's
// low 16 bits as a signed number.
std::int16_t BlockLength(std::int16_t count, std::int32_t dataLength);

// Plays sound files on the Sound Blaster by programming its DSP and mixer and the DMA
// controller: one call loads one block of samples, starts its transfer and returns while
// it plays. It reaches the hardware only through PortWrite, PortRead and PhysicalAddress.
class SoundPlayer {
public:
  // Polls of the DSP's write-buffer status before a command is sent regardless.
  static constexpr int kSpeakerOnPolls = 5;
  static constexpr int kReadyPolls = 65536;
  // The high-speed transfer is used above this many bytes a second.
  static constexpr std::int32_t kHighSpeedByteRate = 22000;

  SoundPlayer(FileChannels& channels, Machine& machine);

  // Both arguments may be rewritten: the name by the file name rule, a count of -1 by the
  // file's length. A failure leaves the sound file open on its channel when it strikes
  // after the second open.
  void PlayWav(std::string& fileName, std::int16_t& count);

private:
  void Play(std::string& fileName, std::int16_t& count);
  void PortWrite(std::uint16_t port, std::uint8_t value);
  std::uint8_t PortRead(std::uint16_t port);
  std::uint32_t PhysicalAddress(const MemoryBlock& block);
  // Reads the DSP's write-buffer status until it is free, at most polls times.
  void WaitDspReady(std::uint16_t basePort, int polls = kReadyPolls);
  void DspWrite(std::uint16_t basePort, std::uint8_t value);

  // The steps of PlayWav, in order.
  void SpeakerOn(std::uint16_t base);
  // Opens the file on the lowest free channel at its first sample byte.
  int OpenAtSamples(const std::string& fileName, const WaveHeader& header);
  std::int16_t CheckedBlockLength(std::int16_t count, const WaveHeader& header);
  // A DMA memory block holding the block's samples.
  MemoryBlock LoadSamples(int channel, std::int16_t blockLength);
  void ProgramDmaChannel(std::uint8_t dmaChannel, std::uint32_t address, std::uint16_t lengthValue);
  void SetRateAndMixer(std::uint16_t base, std::int16_t timeConstant, std::int16_t channels);
  void StartOutput(std::uint16_t base, std::uint16_t lengthValue, bool highSpeed);
  void ClearPendingInterrupts(std::uint16_t base, std::uint8_t dmaChannel);

  FileChannels& channels_;
  Machine& machine_;
};

} // namespace gh
