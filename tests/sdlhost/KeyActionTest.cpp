// Key presses as the PC keyboard has them, and the keys the window takes for itself.
// SPDX-License-Identifier: MIT
#include "host/sdl/KeyAction.h"
#include "host/PcKeys.h"
#include "host/WindowKeyTable.h"
#include "host/sdl/WindowKeys.h"
#include "platform/Keyboard.h"

#include <gtest/gtest.h>

namespace gh {
namespace {

// Checks three lookups on key presses against tables of cases: PcScanCodeFor turns an SDL scancode
// and the NumLock state into a PC scan code, KeyActionFor turns a whole keysym into what the game
// gets, and WindowKeyFor picks out the keys the window keeps. The scan code tables share one row
// type, while the later tests build their keys with Keysym. An empty optional or a default
// KeyAction means that the lookup has nothing to give for that key. The tests share no state and
// can run in any order.
struct ScanCase {
  SDL_Scancode key;
  bool numLock;
  std::optional<std::uint8_t> expected;
};

// F1 and F10 to F12 have scan codes here although WindowKeyFor claims them too. This lookup knows
// nothing of the window's keys, so the choice between the two has to be made outside it.
TEST(PcScanCodeFor, KeysWithoutTextGiveTheirPcScanCode) {
  const ScanCase cases[] = {
      {SDL_SCANCODE_ESCAPE, false, scan::kEscape},
      {SDL_SCANCODE_BACKSPACE, false, scan::kBackspace},
      {SDL_SCANCODE_TAB, false, scan::kTab},
      {SDL_SCANCODE_RETURN, false, scan::kEnter},
      {SDL_SCANCODE_KP_ENTER, true, scan::kEnter},
      {SDL_SCANCODE_F1, false, 0x3B},
      {SDL_SCANCODE_F10, false, 0x44},
      {SDL_SCANCODE_F11, false, 0x57},
      {SDL_SCANCODE_F12, false, 0x58},
      {SDL_SCANCODE_HOME, false, scan::kHome},
      {SDL_SCANCODE_UP, false, scan::kUp},
      {SDL_SCANCODE_PAGEUP, false, 0x49},
      {SDL_SCANCODE_LEFT, false, scan::kLeft},
      {SDL_SCANCODE_RIGHT, false, scan::kRight},
      {SDL_SCANCODE_END, false, scan::kEnd},
      {SDL_SCANCODE_DOWN, false, scan::kDown},
      {SDL_SCANCODE_PAGEDOWN, false, 0x51},
      {SDL_SCANCODE_INSERT, false, 0x52},
      {SDL_SCANCODE_DELETE, false, scan::kDelete},
      // The cursor block does not care about NumLock.
      {SDL_SCANCODE_UP, true, scan::kUp},
  };
  for (const ScanCase& c : cases) {
    // An empty optional equals no code, not even 0, so a key the lookup does not know fails here
    // instead of passing for some other key.
    EXPECT_EQ(PcScanCodeFor(c.key, c.numLock), c.expected) << SDL_GetScancodeName(c.key);
  }
}

// With NumLock on, the digits and the period type text, so a scan code as well would make one
// press count twice. With it off, keypad 8 must give the very code of Up. Keypad Enter is not in
// this table: it gives Enter's code even with NumLock on.
TEST(PcScanCodeFor, KeypadIsACursorBlockOnlyWithNumLockOff) {
  const ScanCase cases[] = {
      {SDL_SCANCODE_KP_8, false, scan::kUp},
      {SDL_SCANCODE_KP_2, false, scan::kDown},
      {SDL_SCANCODE_KP_4, false, scan::kLeft},
      {SDL_SCANCODE_KP_6, false, scan::kRight},
      {SDL_SCANCODE_KP_7, false, scan::kHome},
      {SDL_SCANCODE_KP_1, false, scan::kEnd},
      {SDL_SCANCODE_KP_9, false, 0x49},
      {SDL_SCANCODE_KP_3, false, 0x51},
      {SDL_SCANCODE_KP_0, false, 0x52},
      {SDL_SCANCODE_KP_PERIOD, false, scan::kDelete},
      {SDL_SCANCODE_KP_8, true, std::nullopt},
      {SDL_SCANCODE_KP_2, true, std::nullopt},
      {SDL_SCANCODE_KP_PERIOD, true, std::nullopt},
  };
  for (const ScanCase& c : cases) {
    // The same key stands in the table under both NumLock states, so the message needs the state
    // as well as the name to tell which row failed.
    EXPECT_EQ(PcScanCodeFor(c.key, c.numLock), c.expected)
        << SDL_GetScancodeName(c.key) << " numLock " << c.numLock;
  }
}

// NumLock is off here because that is the state in which the keypad gives codes. Keypad 5 still
// gives none, having no cursor key on it. Pause has none either: KeyActionFor knows it only
// together with Ctrl.
TEST(PcScanCodeFor, KeysThatTypeOrAreModifiersGiveNone) {
  for (SDL_Scancode key :
       {SDL_SCANCODE_A, SDL_SCANCODE_1, SDL_SCANCODE_SPACE, SDL_SCANCODE_MINUS, SDL_SCANCODE_LSHIFT,
        SDL_SCANCODE_LCTRL, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_KP_5, SDL_SCANCODE_PAUSE}) {
    EXPECT_EQ(PcScanCodeFor(key, false), std::nullopt) << SDL_GetScancodeName(key);
  }
}

// Takes the position (scancode) and the layout's letter (sym) separately, so that a case can pose
// as another layout: SDL_SCANCODE_J with SDLK_c is the key at QWERTY's J that types c. The braces
// zero the field that is not set here.
SDL_Keysym Keysym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
  SDL_Keysym key{};
  key.scancode = scancode;
  key.sym = sym;
  key.mod = mod;
  return key;
}

// A control code is the letter's place in the alphabet: Ctrl+J gives 10 and Ctrl+Z gives 26, and
// Shift does not change it, as Ctrl+Shift+M still gives 13. C is the exception and becomes CtrlC
// instead of code 3. Alt held with Ctrl gives nothing, and neither does Ctrl with a digit.
TEST(KeyActionFor, BreaksKeysAndNothing) {
  using Kind = KeyAction::Kind;
  struct Case {
    SDL_Keysym key;
    // Members left out of a row keep their defaults, and they are compared too. Shift+Tab differs
    // from plain Tab by its kind: KeyCode with character 0 against Key, both with Tab's scan code.
    KeyAction expected;
    const char* what;
  };
  const Case cases[] = {
      {Keysym(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), {Kind::CtrlC}, "Ctrl+C"},
      {Keysym(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL | KMOD_NUM), {Kind::CtrlC}, "right Ctrl+C"},
      // Ctrl+C goes by the layout's letter, not by the key's position.
      {Keysym(SDL_SCANCODE_J, SDLK_c, KMOD_LCTRL), {Kind::CtrlC}, "Ctrl+C on another layout"},
      // Other letters give their control codes: the layout's letter, the key's scan code.
      {Keysym(SDL_SCANCODE_C, SDLK_j, KMOD_LCTRL),
       {Kind::KeyCode, 0x2E, 10},
       "Ctrl+J where C is on QWERTY"},
      {Keysym(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), {Kind::KeyCode, 0x1E, 1}, "Ctrl+A"},
      {Keysym(SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL), {Kind::KeyCode, 0x2C, 26}, "Ctrl+Z"},
      {Keysym(SDL_SCANCODE_M, SDLK_m, KMOD_LCTRL | KMOD_LSHIFT),
       {Kind::KeyCode, 0x32, 13},
       "Ctrl+Shift+M"},
      {Keysym(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL | KMOD_LALT), {}, "Ctrl+Alt+A"},
      {Keysym(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL), {}, "Ctrl+1"},
      {Keysym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT),
       {Kind::KeyCode, scan::kTab, 0},
       "Shift+Tab"},
      {Keysym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE), {Kind::Key, scan::kTab}, "Tab"},
      {Keysym(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), {Kind::CtrlBreak}, "Ctrl+Pause"},
      {Keysym(SDL_SCANCODE_CANCEL, SDLK_CANCEL, KMOD_RCTRL), {Kind::CtrlBreak}, "Ctrl+Cancel"},
      {Keysym(SDL_SCANCODE_C, SDLK_c, KMOD_NONE), {}, "plain c is text"},
      {Keysym(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE), {}, "Pause alone"},
      {Keysym(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE), {Kind::Key, scan::kUp}, "Up"},
      {Keysym(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL), {Kind::Key, scan::kUp}, "Ctrl+Up"},
      {Keysym(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE),
       {Kind::Key, scan::kLeft},
       "keypad 4, NumLock off"},
      {Keysym(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM), {}, "keypad 4, NumLock on"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyActionFor(c.key), c.expected) << c.what;
  }
}

// Modifiers decide some of these keys: Enter is the window's with either Alt but not with Ctrl and
// Alt together, and Pause is the window's alone but the game's with Ctrl. That matches
// KeyActionFor, which gives CtrlBreak for Ctrl+Pause and nothing for plain Pause, so neither press
// is taken twice or lost. NumLock must not hinder Alt+Enter, nor Shift F12.
TEST(WindowKeyFor, TakesFullscreenScreenshotPauseAndVolumeKeysOnly) {
  struct Case {
    SDL_Keysym key;
    // Empty where the window must leave the key alone.
    std::optional<WindowKey> expected;
    const char* what;
  };
  const Case cases[] = {
      {Keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), WindowKey::ToggleFullscreen,
       "Alt+Enter"},
      {Keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT | KMOD_NUM), WindowKey::ToggleFullscreen,
       "right Alt+Enter"},
      {Keysym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_LALT), WindowKey::ToggleFullscreen,
       "Alt+keypad Enter"},
      {Keysym(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE), WindowKey::ToggleFullscreen, "F11"},
      {Keysym(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE), WindowKey::Screenshot, "F12"},
      {Keysym(SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT), WindowKey::Screenshot, "Shift+F12"},
      {Keysym(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE), WindowKey::TogglePause, "Pause"},
      {Keysym(SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE), WindowKey::TogglePause, "F10"},
      {Keysym(SDL_SCANCODE_F7, SDLK_F7, KMOD_NONE), WindowKey::ToggleMute, "F7"},
      {Keysym(SDL_SCANCODE_AUDIOMUTE, SDLK_AUDIOMUTE, KMOD_NONE), WindowKey::ToggleMute, "Mute"},
      {Keysym(SDL_SCANCODE_F8, SDLK_F8, KMOD_NONE), WindowKey::VolumeDown, "F8"},
      {Keysym(SDL_SCANCODE_VOLUMEDOWN, SDLK_VOLUMEDOWN, KMOD_NONE), WindowKey::VolumeDown,
       "Volume down"},
      {Keysym(SDL_SCANCODE_F9, SDLK_F9, KMOD_NONE), WindowKey::VolumeUp, "F9"},
      {Keysym(SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, KMOD_NONE), WindowKey::VolumeUp, "Volume up"},
      {Keysym(SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE), WindowKey::ShowHelp, "F1"},
      {Keysym(SDL_SCANCODE_F5, SDLK_F5, KMOD_NONE), WindowKey::SendGame, "F5"},
      // These stay the game's.
      {Keysym(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), std::nullopt, "Ctrl+Break"},
      {Keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE), std::nullopt, "Enter"},
      {Keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL | KMOD_LALT), std::nullopt,
       "Ctrl+Alt+Enter"},
      {Keysym(SDL_SCANCODE_F6, SDLK_F6, KMOD_NONE), std::nullopt, "F6"},
      {Keysym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE), std::nullopt, "Escape"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowKeyFor(c.key), c.expected) << c.what;
  }
}

} // namespace
} // namespace gh
