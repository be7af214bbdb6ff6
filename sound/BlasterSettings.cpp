// The BLASTER variable read into the sound card's settings, its numbers as the run-time reads.
// SPDX-License-Identifier: MIT
#include "sound/BlasterSettings.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/Machine.h"
#include "runtime/NumberText.h"
#include "runtime/RuntimeError.h"

namespace gh {

// Where reading the BLASTER setting raises its error.
namespace place {
constexpr ErrorPlace kBlasterDmaChannel{kSoundSegment, 0x0040};
} // namespace place

// One of two BLASTER readers, on purpose. This one is the game's: it finds where the game
// looks for its card, with the game's own rules (the first A anywhere, three hex digits, the
// first D anywhere, a decimal number by the run-time's rule), odd results included. The
// emulated card reads the variable its own way (platform/SoundBlaster.cpp) to decide where the
// hardware sits; when the two disagree the game misses the card, as it would on a real PC.
BlasterSettings ParseBlasterSettings(std::string_view value) {
  BlasterSettings settings;
  std::string upper(value);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  if (upper.empty()) {
    return settings;
  }

  const std::size_t a = upper.find('A');
  const std::string_view portText = a == std::string::npos
                                        ? std::string_view(upper).substr(0, 3)
                                        : std::string_view(upper).substr(a + 1, 3);
  // The hexadecimal digits up to the first that is not one (none: 0).
  unsigned port = 0;
  std::from_chars(portText.data(), portText.data() + portText.size(), port, 16);
  settings.basePort = static_cast<std::int16_t>(port == 0xCB ? -1 : static_cast<int>(port));
  if (settings.basePort <= 0) {
    return settings;
  }

  const std::size_t d = upper.find('D');
  const std::string_view channelText =
      d == std::string::npos ? std::string_view(upper) : std::string_view(upper).substr(d + 1);
  // Rounded to the nearest whole number, halves to even (the default rounding mode).
  const double channel = std::nearbyint(ToDouble(ScanNumber(channelText)));
  if (!(channel >= -32768.0 && channel <= 32767.0)) {
    throw RuntimeError(ErrorCode::Overflow, place::kBlasterDmaChannel);
  }
  settings.dmaChannel = static_cast<std::int16_t>(channel);
  if (settings.dmaChannel < 0 || settings.dmaChannel > 7) {
    settings.basePort = -2;
  }
  return settings;
}

BlasterSettings ReadBlasterSettings(Machine& machine) {
  return ParseBlasterSettings(machine.Environment("BLASTER").value_or(""));
}

} // namespace gh
