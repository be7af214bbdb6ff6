// The keyboard over the window, to the game or the window, and the pointer's hiding.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowInput.h"
#include "host/WindowKeyTable.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "DummyVideo.h"
#include "HostEvents.h"
#include "host/sdl/WindowKeys.h"
#include "support/RecordingInput.h"

namespace gh::test {
namespace {

// One thing the keyboard does: a key pressed (held down when `repeat`), or text typed.
struct Press {
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  SDL_Keycode sym = 0;
  Uint16 mod = KMOD_NONE;
  bool repeat = false;
  // When this is set, Typing sends it as text and ignores the key fields; null marks the entry as
  // a key press.
  const char* text = nullptr;
};

Press KeyOf(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
  return Press{scancode, sym, mod, repeat, nullptr};
}
Press Typed(const char* text) {
  return Press{SDL_SCANCODE_UNKNOWN, 0, KMOD_NONE, false, text};
}

// What the game is told, and the window keys handed back, in order ("window N" for the
// window key N).
std::vector<std::string> Typing(const std::vector<Press>& presses, bool paused) {
  // One KeyboardInput takes the whole sequence, because the letter to drop after a Ctrl press has
  // to be remembered until the next event. A new one for each call keeps that memory from leaking
  // into the next case.
  KeyboardInput keyboard;
  RecordingInput input;
  for (const Press& press : presses) {
    if (press.text != nullptr) {
      keyboard.Text(press.text, paused, input);
    } else if (auto windowKey =
                   keyboard.Key(KeyDown(press.scancode, press.sym, press.mod, press.repeat).key,
                                paused, input)) {
      // The window's keys join the list the game's calls are recorded in, so the expected lists
      // check the order between the two as well.
      input.calls.push_back("window " + std::to_string(static_cast<int>(*windowKey)));
    }
  }
  return input.calls;
}

// Builds the text that Typing records for this key, so a case can name the key and still hold if
// its number changes.
std::string WindowKeyCall(WindowKey key) {
  return "window " + std::to_string(static_cast<int>(key));
}

TEST(KeyboardInput, TheLetterTypedWithCtrlIsDroppedOnceAndAPauseTakesOnlyTheWindowsKeys) {
  struct Case {
    std::string what;
    bool paused;
    std::vector<Press> presses;
    std::vector<std::string> expected;
  };
  // In the third case "b" is not the letter Ctrl+A waits for, so it arrives as text 98. The Left
  // key ends the wait after Ctrl+Z, so "z" arrives as 122. After Ctrl+B the text is an e with an
  // acute accent (233) and then "b": the accented letter passes and the "b" is still dropped,
  // though it comes second. That literal is in two pieces because a "b" straight after \xA9 would
  // be read as one more hex digit.
  const Case cases[] = {
      {"Ctrl+A's letter, in either case, once",
       false,
       {KeyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), Typed("a"), Typed("a"),
        KeyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL | KMOD_LSHIFT), Typed("A")},
       {"code 1 30", "text 97", "code 1 30"}},
      {"Ctrl+C's letter",
       false,
       {KeyOf(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL), Typed("c")},
       {"ctrl-c"}},
      {"only the letter, and only from the text that follows at once",
       false,
       {KeyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), Typed("b"),
        KeyOf(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL), KeyOf(SDL_SCANCODE_LEFT, SDLK_LEFT), Typed("z"),
        KeyOf(SDL_SCANCODE_B, SDLK_b, KMOD_LCTRL),
        Typed("\xC3\xA9"
              "b")},
       {"code 1 30", "text 98", "code 26 44", "key 75", "text 122", "code 2 48", "text 233"}},
      {"window keys go to the window, a held one only when it repeats",
       false,
       {KeyOf(SDL_SCANCODE_F12, SDLK_F12), KeyOf(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, true),
        KeyOf(SDL_SCANCODE_F9, SDLK_F9, KMOD_NONE, true), KeyOf(SDL_SCANCODE_F1, SDLK_F1),
        KeyOf(SDL_SCANCODE_F6, SDLK_F6)},
       {WindowKeyCall(WindowKey::Screenshot), WindowKeyCall(WindowKey::VolumeUp),
        WindowKeyCall(WindowKey::ShowHelp), "key 64"}},
      {"paused: no keys, no text, no break; the window's keys still work",
       true,
       {KeyOf(SDL_SCANCODE_UP, SDLK_UP), Typed("x"), KeyOf(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL),
        KeyOf(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL), KeyOf(SDL_SCANCODE_PAUSE, SDLK_PAUSE)},
       {WindowKeyCall(WindowKey::TogglePause)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Typing(c.presses, c.paused), c.expected) << c.what;
  }
}

TEST(PointerHiding, HidesAfterASecondStillShowsOnAMoveAndNeverOverTheFullscreenPicture) {
  DummyVideo video;
  using std::chrono::milliseconds;
  // The clock is read once and each later time is worked out from it, so the test waits for
  // nothing and can check either side of a limit to the millisecond.
  const auto start = std::chrono::steady_clock::now();
  // SDL keeps the cursor's state for the process, so it is set here and not left to whatever an
  // earlier test did.
  SDL_ShowCursor(SDL_ENABLE);
  PointerHiding pointer(start);
  // SDL_QUERY reads the state without changing it. This checks that SDL's cursor follows the
  // object's own idea of what is shown.
  auto shownBySdl = [] { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; };

  pointer.Update(false, start + milliseconds(999));
  EXPECT_TRUE(pointer.shown());
  EXPECT_EQ(pointer.TimeToHide(start + milliseconds(999)), milliseconds(1));
  pointer.Update(false, start + milliseconds(1000));
  EXPECT_FALSE(pointer.shown());
  EXPECT_FALSE(shownBySdl());
  EXPECT_EQ(pointer.TimeToHide(start + milliseconds(1000)), std::nullopt) << "nothing due";

  // The move starts the second again: 1500 + 1000 = 2500, so the pointer still shows at 2499 and
  // is hidden at 2500.
  pointer.MovedTo(10, 20, false, start + milliseconds(1500));
  EXPECT_TRUE(pointer.shown());
  EXPECT_TRUE(shownBySdl());
  pointer.Update(false, start + milliseconds(2499));
  EXPECT_TRUE(pointer.shown()) << "a second from the move";
  pointer.Update(false, start + milliseconds(2500));
  EXPECT_FALSE(pointer.shown());
  pointer.MovedTo(10, 20, false, start + milliseconds(2600));
  EXPECT_FALSE(pointer.shown()) << "the same place again is no move";

  pointer.MovedTo(11, 20, false, start + milliseconds(3000));
  ASSERT_TRUE(pointer.shown());
  // This is 1 ms after the move, far short of a second, so the fullscreen flag alone can have
  // hidden the pointer.
  pointer.Update(true, start + milliseconds(3001));
  EXPECT_FALSE(pointer.shown()) << "fullscreen hides it at once";
  EXPECT_FALSE(shownBySdl());
  pointer.MovedTo(300, 200, true, start + milliseconds(3100));
  pointer.Update(true, start + milliseconds(3100));
  EXPECT_FALSE(pointer.shown()) << "and a move there does not show it";
  EXPECT_EQ(pointer.TimeToHide(start + milliseconds(3100)), std::nullopt);
}

} // namespace
} // namespace gh::test
