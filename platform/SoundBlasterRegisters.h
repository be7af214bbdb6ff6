// The Sound Blaster's ports, DSP commands and mixer registers, for the card and its driver.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace gh::blaster {

// The Sound Blaster's registers, shared by the emulated card and the driver that programs it.

// Ports, as offsets from the card's base port.
inline constexpr std::uint16_t kMixerIndex = 0x04;
inline constexpr std::uint16_t kMixerData = 0x05;
inline constexpr std::uint16_t kDspReset = 0x06;      // write 1, then 0
inline constexpr std::uint16_t kDspReadData = 0x0A;   // read
inline constexpr std::uint16_t kDspWrite = 0x0C;      // write: commands; read: buffer status
inline constexpr std::uint16_t kDspReadStatus = 0x0E; // read; acknowledges the interrupt
// The last of the card's 16 ports.
inline constexpr std::uint16_t kLastPort = 0x0F;

// DSP commands.
inline constexpr std::uint8_t kDirectOutput = 0x10;      // one sample
inline constexpr std::uint8_t kSingleCycleOutput = 0x14; // 8-bit DMA, length - 1 follows
inline constexpr std::uint8_t kSetTimeConstant = 0x40;
inline constexpr std::uint8_t kSetBlockSize = 0x48;    // for the high-speed output
inline constexpr std::uint8_t kHighSpeedOutput = 0x91; // 8-bit high-speed single cycle
inline constexpr std::uint8_t kPauseDma = 0xD0;
inline constexpr std::uint8_t kSpeakerOn = 0xD1;
inline constexpr std::uint8_t kSpeakerOff = 0xD3;
inline constexpr std::uint8_t kContinueDma = 0xD4;
inline constexpr std::uint8_t kSpeakerStatus = 0xD8;
inline constexpr std::uint8_t kInvertByte = 0xE0;
inline constexpr std::uint8_t kVersion = 0xE1;
inline constexpr std::uint8_t kWriteTest = 0xE4;
inline constexpr std::uint8_t kReadTest = 0xE8;
inline constexpr std::uint8_t kRaiseInterrupt = 0xF2;

// Mixer registers.
inline constexpr std::uint8_t kMixerReset = 0x00;
inline constexpr std::uint8_t kVoiceVolume = 0x04;
inline constexpr std::uint8_t kMicVolume = 0x0A;
inline constexpr std::uint8_t kOutputControl = 0x0E; // bit 1 stereo, bit 5 filter off
inline constexpr std::uint8_t kMasterVolume = 0x22;  // left level high nibble, right low
inline constexpr std::uint8_t kFmVolume = 0x26;
inline constexpr std::uint8_t kCdVolume = 0x28;
inline constexpr std::uint8_t kLineVolume = 0x2E;
inline constexpr std::uint8_t kStereoBit = 0x02;

} // namespace gh::blaster
