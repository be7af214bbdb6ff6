#include "host/web/WebKeys.h"

#include <array>
#include <utility>

namespace gh {
namespace {

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 37> kCodes{{
    {"Escape", 0x01},
    {"Backspace", 0x0E},
    {"Tab", 0x0F},
    {"Enter", 0x1C},
    {"NumpadEnter", 0x1C},
    {"F1", 0x3B},
    {"F2", 0x3C},
    {"F3", 0x3D},
    {"F4", 0x3E},
    {"F5", 0x3F},
    {"F6", 0x40},
    {"F7", 0x41},
    {"F8", 0x42},
    {"F9", 0x43},
    {"F10", 0x44},
    {"F11", 0x57},
    {"F12", 0x58},
    {"Home", 0x47},
    {"ArrowUp", 0x48},
    {"PageUp", 0x49},
    {"ArrowLeft", 0x4B},
    {"ArrowRight", 0x4D},
    {"End", 0x4F},
    {"ArrowDown", 0x50},
    {"PageDown", 0x51},
    {"Insert", 0x52},
    {"Delete", 0x53},
    // The keypad's digits and point reach here only without a character, NumLock off.
    {"Numpad7", 0x47},
    {"Numpad8", 0x48},
    {"Numpad9", 0x49},
    {"Numpad4", 0x4B},
    {"Numpad6", 0x4D},
    {"Numpad1", 0x4F},
    {"Numpad2", 0x50},
    {"Numpad3", 0x51},
    {"Numpad0", 0x52},
    {"NumpadDecimal", 0x53},
}};

} // namespace

std::uint8_t PcScanCodeForWebCode(std::string_view code) {
  for (const auto& [name, scanCode] : kCodes) {
    if (name == code) {
      return scanCode;
    }
  }
  return 0;
}

char32_t SingleCodePoint(std::string_view utf8) {
  if (utf8.empty()) {
    return 0;
  }
  const auto lead = static_cast<unsigned char>(utf8[0]);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead < 0x80) {
    length = 1;
    point = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (utf8.size() != length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(utf8[i]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

WebKeyAction WebKeyActionFor(std::string_view key, std::string_view code, bool ctrl) {
  if (ctrl) {
    if (key == "c" || key == "C") {
      return {WebKeyAction::Kind::CtrlC};
    }
    if (code == "Pause" || key == "Pause" || key == "Cancel") {
      return {WebKeyAction::Kind::CtrlBreak};
    }
    return {};
  }
  const char32_t point = SingleCodePoint(key);
  if (point >= 0x20 && point != 0x7F) {
    return {WebKeyAction::Kind::Text, point};
  }
  if (const std::uint8_t scanCode = PcScanCodeForWebCode(code)) {
    return {WebKeyAction::Kind::Key, 0, scanCode};
  }
  return {};
}

} // namespace gh
