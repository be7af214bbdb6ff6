#include "host/sdl/KeyAction.h"

namespace gh {

std::optional<std::uint8_t> PcScanCodeFor(SDL_Scancode scancode, bool numLock) {
  switch (scancode) {
  case SDL_SCANCODE_ESCAPE: return 0x01;
  case SDL_SCANCODE_BACKSPACE: return 0x0E;
  case SDL_SCANCODE_TAB: return 0x0F;
  case SDL_SCANCODE_RETURN:
  case SDL_SCANCODE_RETURN2:
  case SDL_SCANCODE_KP_ENTER: return 0x1C;
  case SDL_SCANCODE_F1: return 0x3B;
  case SDL_SCANCODE_F2: return 0x3C;
  case SDL_SCANCODE_F3: return 0x3D;
  case SDL_SCANCODE_F4: return 0x3E;
  case SDL_SCANCODE_F5: return 0x3F;
  case SDL_SCANCODE_F6: return 0x40;
  case SDL_SCANCODE_F7: return 0x41;
  case SDL_SCANCODE_F8: return 0x42;
  case SDL_SCANCODE_F9: return 0x43;
  case SDL_SCANCODE_F10: return 0x44;
  case SDL_SCANCODE_F11: return 0x57;
  case SDL_SCANCODE_F12: return 0x58;
  case SDL_SCANCODE_HOME: return 0x47;
  case SDL_SCANCODE_UP: return 0x48;
  case SDL_SCANCODE_PAGEUP: return 0x49;
  case SDL_SCANCODE_LEFT: return 0x4B;
  case SDL_SCANCODE_RIGHT: return 0x4D;
  case SDL_SCANCODE_END: return 0x4F;
  case SDL_SCANCODE_DOWN: return 0x50;
  case SDL_SCANCODE_PAGEDOWN: return 0x51;
  case SDL_SCANCODE_INSERT: return 0x52;
  case SDL_SCANCODE_DELETE: return 0x53;
  default: break;
  }
  if (numLock) {
    return std::nullopt; // the keypad types digits; they arrive as text
  }
  switch (scancode) {
  case SDL_SCANCODE_KP_7: return 0x47;
  case SDL_SCANCODE_KP_8: return 0x48;
  case SDL_SCANCODE_KP_9: return 0x49;
  case SDL_SCANCODE_KP_4: return 0x4B;
  case SDL_SCANCODE_KP_6: return 0x4D;
  case SDL_SCANCODE_KP_1: return 0x4F;
  case SDL_SCANCODE_KP_2: return 0x50;
  case SDL_SCANCODE_KP_3: return 0x51;
  case SDL_SCANCODE_KP_0: return 0x52;
  case SDL_SCANCODE_KP_PERIOD: return 0x53;
  default: return std::nullopt;
  }
}

std::optional<std::uint8_t> PcLetterScanCode(SDL_Scancode scancode) {
  // Scan codes of A to Z, by the keys' places on the PC keyboard.
  constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (scancode < SDL_SCANCODE_A || scancode > SDL_SCANCODE_Z) {
    return std::nullopt;
  }
  return kLetters[scancode - SDL_SCANCODE_A];
}

KeyAction KeyActionFor(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  if (ctrl && key.sym == SDLK_c) {
    return {KeyAction::Kind::CtrlC};
  }
  if (ctrl && (key.scancode == SDL_SCANCODE_PAUSE || key.scancode == SDL_SCANCODE_CANCEL)) {
    return {KeyAction::Kind::CtrlBreak};
  }
  // The letter is the layout's, the scan code the key's place, as on a PC with its layout
  // driver loaded.
  if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z) {
    const auto control = static_cast<std::uint8_t>(key.sym - SDLK_a + 1);
    return {KeyAction::Kind::KeyCode, PcLetterScanCode(key.scancode).value_or(0), control};
  }
  if (shift && !ctrl && !alt && key.scancode == SDL_SCANCODE_TAB) {
    return {KeyAction::Kind::KeyCode, 0x0F, 0};
  }
  if (auto code = PcScanCodeFor(key.scancode, (key.mod & KMOD_NUM) != 0)) {
    return {KeyAction::Kind::Key, *code};
  }
  return {};
}

} // namespace gh
