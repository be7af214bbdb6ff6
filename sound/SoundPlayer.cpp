// PlayWav: a sound file's block of samples loaded, DMA, DSP and mixer programmed, started.
// SPDX-License-Identifier: MIT
#include "sound/SoundPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/DmaRegisters.h"
#include "platform/InterruptController.h"
#include "platform/Machine.h"
#include "platform/PortBus.h"
#include "platform/SoundBlasterRegisters.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"

namespace gh {

// Where playing a sound file raises its errors.
namespace place {
constexpr ErrorPlace kSoundSeek{kSoundSegment, 0x0110};
constexpr ErrorPlace kSoundBlockLength{kSoundSegment, 0x0120};
constexpr ErrorPlace kSoundBlockMemory{kSoundSegment, 0x0128};
constexpr ErrorPlace kSoundProduct{kSoundSegment, 0x0140};
constexpr ErrorPlace kSoundDivision{kSoundSegment, 0x0148};
constexpr ErrorPlace kSoundTimeConstant{kSoundSegment, 0x0150};
} // namespace place

namespace {

using namespace blaster;

// The mixer's values.
constexpr std::uint8_t kFullVolume = 0xFF;
constexpr std::uint8_t kStereoUnfiltered = 0x22;

// DMA: single transfer, address increment, no auto-initialisation, memory to device.
constexpr std::uint8_t kDmaReadMode = dma::kModeSingle | dma::kModeRead;

std::uint16_t At(std::uint16_t base, std::uint16_t offset) {
  return static_cast<std::uint16_t>(base + offset);
}

std::uint8_t Low(std::uint32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t High(std::uint32_t value) {
  return static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

} // namespace

void ApplySoundFileName(std::string& fileName) {
  if (fileName.find('.') == std::string::npos) {
    fileName += ".wav";
  }
}

// Mono at 11025 Hz gives 256 - 90.70 = 165.30, so 165; stereo at 22050 Hz has the product 44100
// and gives 233. The product is formed in 64 bits so that the range check sees its true value.
std::int16_t TimeConstant(std::int16_t channels, std::int32_t sampleRate) {
  const std::int64_t product = std::int64_t{channels} * sampleRate;
  if (product < std::numeric_limits<std::int32_t>::min() ||
      product > std::numeric_limits<std::int32_t>::max()) {
    throw RuntimeError(ErrorCode::Overflow, place::kSoundProduct);
  }
  if (product == 0) {
    throw RuntimeError(ErrorCode::DivisionByZero, place::kSoundDivision);
  }
  // Rounded to the nearest whole number, halves to even (the default rounding mode).
  const double value = std::nearbyint(256.0 - 1000000.0 / static_cast<double>(product));
  // Small products fail here: 30 gives about -33077, which is out of range, while 31 gives about
  // -32002 and passes.
  if (value < -32768.0 || value > 32767.0) {
    throw RuntimeError(ErrorCode::Overflow, place::kSoundTimeConstant);
  }
  return static_cast<std::int16_t>(value);
}

// With count 20000, a data length of 8000 gives 8000 and one of 50000 gives 20000. The cast is
// reached only when dataLength is at most count, so it changes the value only for data lengths
// below -32768.
std::int16_t BlockLength(std::int16_t count, std::int32_t dataLength) {
  if (std::int32_t{count} < dataLength) {
    return count;
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(dataLength & 0xFFFF));
}

SoundPlayer::SoundPlayer(FileChannels& channels, Machine& machine)
    : channels_(channels), machine_(machine) {}

void SoundPlayer::PortWrite(std::uint16_t port, std::uint8_t value) {
  machine_.ports().Write(port, value);
}

std::uint8_t SoundPlayer::PortRead(std::uint16_t port) {
  return machine_.ports().Read(port);
}

// Keeps 24 bits, as many as the page register's 8 and the address register's 16 can hold.
std::uint32_t SoundPlayer::PhysicalAddress(const MemoryBlock& block) {
  return block.address & 0xFFFFFF;
}

void SoundPlayer::WaitDspReady(std::uint16_t basePort, int polls) {
  for (int i = 0; i < polls; ++i) {
    // Bit 7 set means the DSP is still busy. The bounded loop returns either way, so a card that
    // never answers delays the caller but cannot hang it.
    if ((PortRead(At(basePort, kDspWrite)) & 0x80) == 0) {
      return;
    }
  }
}

void SoundPlayer::DspWrite(std::uint16_t basePort, std::uint8_t value) {
  WaitDspReady(basePort);
  PortWrite(At(basePort, kDspWrite), value);
}

void SoundPlayer::PlayWav(std::string& fileName, std::int16_t& count) {
  try {
    Play(fileName, count);
  } catch (RuntimeError& error) {
    // Play has completed the name through the reference by now, so the error carries the name with
    // its extension. A file name already attached is kept.
    error.AttachFile(fileName); // the errors of the header's numbers name the file too
    throw;
  }
}

void SoundPlayer::Play(std::string& fileName, std::int16_t& count) {
  ApplySoundFileName(fileName);
  const BlasterSettings settings = ReadBlasterSettings(machine_);
  const WaveHeader header = ReadWaveHeader(channels_, fileName, count);
  // Settings that name no card, or a channel of the 16-bit controller (which cannot carry
  // the card's 8-bit transfers), keep the player off the ports; the file is still read
  // and every computation still made, with its errors.
  const bool usable = settings.basePort > 0 && settings.dmaChannel >= 0 && settings.dmaChannel <= 3;
  // Negative settings wrap to large port numbers here, so base may be used only behind usable or
  // transfer.
  const auto base = static_cast<std::uint16_t>(settings.basePort);
  if (usable) {
    SpeakerOn(base);
  }

  // ReadWaveHeader has closed its own channel, so this is a second, separate open.
  const int channel = OpenAtSamples(fileName, header);
  const std::int16_t blockLength = CheckedBlockLength(count, header);
  const MemoryBlock block = LoadSamples(channel, blockLength);
  // An empty block has nothing to transfer: a length value of FFFFh would have the card
  // read 64 KiB of memory beyond it.
  const bool transfer = usable && blockLength > 0;
  // The DMA controller and the DSP both take the length less one: 8000 bytes are sent as 7999, or
  // 1F3Fh.
  const auto lengthValue = static_cast<std::uint16_t>(blockLength - 1);
  const auto dmaChannel = static_cast<std::uint8_t>(settings.dmaChannel);
  if (transfer) {
    ProgramDmaChannel(dmaChannel, PhysicalAddress(block), lengthValue);
  }
  // Computed outside the transfer test so that a bad rate raises its error without a card too. At
  // this point the DMA channel may already be programmed.
  const std::int16_t timeConstant = TimeConstant(header.channels, header.sampleRate);
  if (transfer) {
    SetRateAndMixer(base, timeConstant, header.channels);
    StartOutput(base, lengthValue, header.byteRate > kHighSpeedByteRate);
    ClearPendingInterrupts(base, dmaChannel);
  }
  // The samples are already in memory, so the file can be closed while the sound plays.
  channels_.Close(channel);
}

void SoundPlayer::SpeakerOn(std::uint16_t base) {
  WaitDspReady(base, kSpeakerOnPolls);
  PortWrite(At(base, kDspWrite), kSpeakerOn);
}

int SoundPlayer::OpenAtSamples(const std::string& fileName, const WaveHeader& header) {
  const int channel = channels_.LowestFree();
  channels_.Open(channel, fileName, FileMode::Binary);
  // The sample data's 1-based position must be a positive 16-bit number.
  const auto position = static_cast<std::int16_t>(header.dataOffset + 1);
  // An offset of 44 gives position 45 and passes; 32767 + 1 wraps to -32768 and is refused. Seek
  // then takes the zero-based offset again.
  if (position <= 0) {
    throw RuntimeError(ErrorCode::BadRecordNumber, place::kSoundSeek);
  }
  channels_.Seek(channel, position - 1);
  return channel;
}

std::int16_t SoundPlayer::CheckedBlockLength(std::int16_t count, const WaveHeader& header) {
  // A negative length must stop here, because LoadSamples converts it to size_t, where it would
  // become a huge request.
  const std::int16_t blockLength = BlockLength(count, header.dataLength);
  if (blockLength < 0) {
    throw RuntimeError(ErrorCode::IllegalFunctionCall, place::kSoundBlockLength);
  }
  return blockLength;
}

MemoryBlock SoundPlayer::LoadSamples(int channel, std::int16_t blockLength) {
  const auto block = machine_.memory().AllocateDmaBlock(static_cast<std::size_t>(blockLength));
  if (!block) {
    throw RuntimeError(ErrorCode::OutOfStringSpace, place::kSoundBlockMemory);
  }
  // Bytes past the end of the file are silence.
  const std::span<std::uint8_t> samples = machine_.memory().Bytes(*block);
  // An empty block skips the read, and got = 0 then leaves nothing to fill.
  const std::size_t got =
      samples.empty() ? 0 : channels_.Read(channel, samples.data(), samples.size());
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(got), samples.end(), std::uint8_t{0});
  return *block;
}

void SoundPlayer::ProgramDmaChannel(std::uint8_t dmaChannel, std::uint32_t address,
                                    std::uint16_t lengthValue) {
  const dma::ChannelPorts ports = dma::PortsOf(dmaChannel);
  // The channel is masked first so that it cannot run on half-written registers. Clearing the byte
  // pointer makes the next address write count as the low byte, so each low byte must precede its
  // high byte.
  PortWrite(ports.maskPort, static_cast<std::uint8_t>(dmaChannel + dma::kMaskOn));
  PortWrite(ports.clearPort, 0x00);
  PortWrite(ports.modePort, static_cast<std::uint8_t>(kDmaReadMode + dmaChannel));
  PortWrite(ports.addressPort, Low(address));
  PortWrite(ports.addressPort, High(address));
  PortWrite(ports.pagePort, static_cast<std::uint8_t>(address >> 16 & 0xFF));
  PortWrite(ports.countPort, Low(lengthValue));
  PortWrite(ports.countPort, High(lengthValue));
  // The channel number without the mask bit releases the channel, so this write has to come last.
  PortWrite(ports.maskPort, dmaChannel);
}

void SoundPlayer::SetRateAndMixer(std::uint16_t base, std::int16_t timeConstant,
                                  std::int16_t channels) {
  DspWrite(base, kSetTimeConstant);
  DspWrite(base, Low(static_cast<std::uint16_t>(timeConstant)));
  // Each mixer setting takes two writes, index and then data. The reset goes first, since it would
  // undo settings made before it.
  PortWrite(At(base, kMixerIndex), kMixerReset);
  PortWrite(At(base, kMixerData), 0x00);
  PortWrite(At(base, kMixerIndex), kMasterVolume);
  PortWrite(At(base, kMixerData), kFullVolume);
  if (channels == 2) {
    PortWrite(At(base, kMixerIndex), kOutputControl);
    PortWrite(At(base, kMixerData), kStereoUnfiltered);
  }
}

void SoundPlayer::StartOutput(std::uint16_t base, std::uint16_t lengthValue, bool highSpeed) {
  // High-speed output needs the block size set beforehand and then a start command of its own; the
  // single-cycle command takes the length as its parameters and starts once the high byte arrives.
  DspWrite(base, highSpeed ? kSetBlockSize : kSingleCycleOutput);
  DspWrite(base, Low(lengthValue));
  DspWrite(base, High(lengthValue));
  if (highSpeed) {
    DspWrite(base, kHighSpeedOutput);
  }
}

// Clears terminal-count flags and a DSP interrupt left by an earlier transfer, then ends
// whatever interrupt is in service.
void SoundPlayer::ClearPendingInterrupts(std::uint16_t base, std::uint8_t dmaChannel) {
  // These two reads are made for their side effects, so the unused results are no reason to drop
  // them.
  PortRead(dma::PortsOf(dmaChannel).statusPort);
  PortRead(At(base, kDspReadStatus));
  PortWrite(InterruptController::kCommandPort, InterruptController::kEndOfInterrupt);
}

} // namespace gh
