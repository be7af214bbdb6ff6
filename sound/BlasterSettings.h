// The sound card's settings from the BLASTER variable, and the sound player's report places.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace gh {

namespace place {
// The part of the program in the fatal report's places (SSSS:OOOO) that the sound player and
// its settings raise from.
inline constexpr std::uint16_t kSoundSegment = 0x2000;
} // namespace place

class Machine;

// The sound card's settings as the BLASTER variable gives them.
struct BlasterSettings {
  // Base port read as hex: 0 when nothing positive was read, -1 for CBh, -2 when the DMA
  // channel read lies outside 0-7.
  std::int16_t basePort = 0;
  // DMA channel read as a decimal number; 0 when basePort was not positive.
  std::int16_t dmaChannel = 0;

  bool operator==(const BlasterSettings&) const = default;
};

// Reads a BLASTER value. "Overflow" when the D entry lies outside the 16-bit range.
BlasterSettings ParseBlasterSettings(std::string_view value);
// Reads the machine's BLASTER variable (a missing one reads as empty).
BlasterSettings ReadBlasterSettings(Machine& machine);

} // namespace gh
