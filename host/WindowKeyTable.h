// SPDX-License-Identifier: MIT
#pragma once

// The keys that the window (the desktop's, or the web page) takes for itself, one table for
// every host: each by its USB HID usage, which SDL's scancodes are, and by the name that a
// browser's KeyboardEvent.code gives it.

#include <array>
#include <optional>
#include <string_view>

namespace gh {

enum class WindowKey {
  ToggleFullscreen,
  Screenshot,
  TogglePause,
  ToggleMute,
  VolumeDown,
  VolumeUp,
  ShowHelp,
  SendGame
};

struct WindowKeyBinding {
  int usage;                // USB HID usage (keyboard page), as SDL_Scancode numbers it
  std::string_view webCode; // KeyboardEvent.code; empty where a browser has no such key
  WindowKey key;
};

// F1 shows the keys, F11 is fullscreen, F12 a screenshot, Pause and F10 (for keyboards
// without Pause) pause and resume, F7 mutes and unmutes, F8 and F9 turn the volume down and
// up, and so do the keyboard's own mute and volume keys; F5 sends a game to the scoreboard.
// Ctrl+Pause is the PC's Ctrl+Break, and Alt+Enter is fullscreen too; the hosts check those
// modifiers themselves.
inline constexpr std::array<WindowKeyBinding, 14> kWindowKeys{{
    {58, "F1", WindowKey::ShowHelp},
    {68, "F11", WindowKey::ToggleFullscreen},
    {69, "F12", WindowKey::Screenshot},
    {72, "Pause", WindowKey::TogglePause},
    {67, "F10", WindowKey::TogglePause},
    {64, "F7", WindowKey::ToggleMute},
    {127, "AudioVolumeMute", WindowKey::ToggleMute},
    {262, "", WindowKey::ToggleMute}, // SDL's own number for a media keyboard's mute
    {65, "F8", WindowKey::VolumeDown},
    {129, "AudioVolumeDown", WindowKey::VolumeDown},
    {66, "F9", WindowKey::VolumeUp},
    {128, "AudioVolumeUp", WindowKey::VolumeUp},
    {0, "VolumeMute", WindowKey::ToggleMute}, // a browser's older name for the mute key
    // The desktop's scoreboard; a browser keeps F5 (reload) for itself.
    {62, "", WindowKey::SendGame},
}};

inline std::optional<WindowKey> WindowKeyForUsage(int usage) {
  for (const WindowKeyBinding& binding : kWindowKeys) {
    if (binding.usage == usage && usage != 0) {
      return binding.key;
    }
  }
  return std::nullopt;
}

inline std::optional<WindowKey> WindowKeyForWebCode(std::string_view code) {
  for (const WindowKeyBinding& binding : kWindowKeys) {
    if (binding.webCode == code && !code.empty()) {
      return binding.key;
    }
  }
  return std::nullopt;
}

} // namespace gh
