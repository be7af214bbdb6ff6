// The PC keyboard's vocabulary: scan codes by name, control-character codes, two-byte keys.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gh {

// The PC keyboard's vocabulary, shared by the emulated keyboard, every host and the game:
// the scan codes (set 1) of the keys by name, the BIOS codes of the keys that type a
// control character, and the two-byte strings the run-time's key read gives for a key
// without a character.

namespace scan {
inline constexpr std::uint8_t kEscape = 0x01;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
inline constexpr std::uint8_t kEnter = 0x1C;
inline constexpr std::uint8_t kC = 0x2E;
inline constexpr std::uint8_t kF1 = 0x3B;
inline constexpr std::uint8_t kF2 = 0x3C;
inline constexpr std::uint8_t kF3 = 0x3D;
inline constexpr std::uint8_t kF4 = 0x3E;
inline constexpr std::uint8_t kF5 = 0x3F;
inline constexpr std::uint8_t kF6 = 0x40;
inline constexpr std::uint8_t kF7 = 0x41;
inline constexpr std::uint8_t kF8 = 0x42;
inline constexpr std::uint8_t kF9 = 0x43;
inline constexpr std::uint8_t kF10 = 0x44;
inline constexpr std::uint8_t kF11 = 0x57;
inline constexpr std::uint8_t kF12 = 0x58;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPageUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPageDown = 0x51;
inline constexpr std::uint8_t kInsert = 0x52;
inline constexpr std::uint8_t kDelete = 0x53;

// The letters A to Z, by the keys' places on the PC keyboard.
inline constexpr std::array<std::uint8_t, 26> kLetters{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
} // namespace scan

// The character code the BIOS gives with a key's scan code.
namespace bios {
inline constexpr std::uint8_t kCtrlC = 3;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEscape = 27;
} // namespace bios

// What the run-time's key read returns for a key without a character: code 0, then its
// scan code.
template <std::uint8_t Scan>
inline constexpr std::array<char, 2> kExtendedKeyBytes{'\0', static_cast<char>(Scan)};
template <std::uint8_t Scan>
inline constexpr std::string_view kExtendedKey{kExtendedKeyBytes<Scan>.data(), 2};

inline std::string ExtendedKey(std::uint8_t scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// The key strings the game and its line input compare what they read with.
namespace key {
inline constexpr std::string_view kUp = kExtendedKey<scan::kUp>;
inline constexpr std::string_view kDown = kExtendedKey<scan::kDown>;
inline constexpr std::string_view kLeft = kExtendedKey<scan::kLeft>;
inline constexpr std::string_view kRight = kExtendedKey<scan::kRight>;
inline constexpr std::string_view kHome = kExtendedKey<scan::kHome>;
inline constexpr std::string_view kEnd = kExtendedKey<scan::kEnd>;
inline constexpr std::string_view kDelete = kExtendedKey<scan::kDelete>;
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1B";
} // namespace key

} // namespace gh
