// The window's pause: what holds the game and what ends it, and the clock standing still.
// SPDX-License-Identifier: MIT
#include "host/sdl/Pause.h"

#include <chrono>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

namespace gh {
namespace {

constexpr Uint8 kKey = 0; // stands for the Pause key in the cases below

// What the window does in turn, and whether the game stands still after each: the
// background and minimising pause (unless that is turned off), the Pause key always does,
// and each pause ends only with what ended it.
TEST(WindowPause, TheBackgroundMinimisingAndThePauseKeyHoldTheGameUntilTheirEnd) {
  struct Case {
    std::string what;
    bool pauseWhenInactive;
    std::vector<std::pair<Uint8, bool>> steps; // what happens, paused after it
  };
  const Case cases[] = {
      {"background and back",
       true,
       {{SDL_WINDOWEVENT_FOCUS_LOST, true}, {SDL_WINDOWEVENT_FOCUS_GAINED, false}}},
      {"minimised, restored",
       true,
       {{SDL_WINDOWEVENT_MINIMIZED, true}, {SDL_WINDOWEVENT_RESTORED, false}}},
      {"minimised, shown again",
       true,
       {{SDL_WINDOWEVENT_MINIMIZED, true}, {SDL_WINDOWEVENT_SHOWN, false}}},
      {"minimised, maximised",
       true,
       {{SDL_WINDOWEVENT_MINIMIZED, true}, {SDL_WINDOWEVENT_MAXIMIZED, false}}},
      // Some window managers never say "restored": the focus coming back ends it too.
      {"minimised and unfocused, focused",
       true,
       {{SDL_WINDOWEVENT_MINIMIZED, true},
        {SDL_WINDOWEVENT_FOCUS_LOST, true},
        {SDL_WINDOWEVENT_FOCUS_GAINED, false}}},
      {"restored while still in the background",
       true,
       {{SDL_WINDOWEVENT_FOCUS_LOST, true},
        {SDL_WINDOWEVENT_MINIMIZED, true},
        {SDL_WINDOWEVENT_RESTORED, true},
        {SDL_WINDOWEVENT_FOCUS_GAINED, false}}},
      {"the key, in the background",
       true,
       {{kKey, true},
        {SDL_WINDOWEVENT_FOCUS_LOST, true},
        {SDL_WINDOWEVENT_FOCUS_GAINED, true},
        {kKey, false}}},
      {"events that pause nothing",
       true,
       {{SDL_WINDOWEVENT_MOVED, false},
        {SDL_WINDOWEVENT_EXPOSED, false},
        {SDL_WINDOWEVENT_SIZE_CHANGED, false}}},
      {"turned off: only the key",
       false,
       {{SDL_WINDOWEVENT_FOCUS_LOST, false},
        {SDL_WINDOWEVENT_MINIMIZED, false},
        {kKey, true},
        {SDL_WINDOWEVENT_RESTORED, true},
        {kKey, false}}},
  };
  for (const Case& c : cases) {
    WindowPause pause{std::chrono::steady_clock::now()};
    pause.SetPauseWhenInactive(c.pauseWhenInactive);
    int at = 0;
    for (const auto& [event, paused] : c.steps) {
      if (event == kKey) {
        pause.ToggleByKey();
      } else {
        pause.FollowWindow(event);
      }
      EXPECT_EQ(pause.paused(), paused) << c.what << ", step " << at++;
    }
  }
}

// The emulated PC's time stands still from the moment of the pause and goes on from there;
// only a change of the pause moves the clock, however often it is applied.
TEST(WindowPause, TheClockStandsStillWhilePausedAndGoesOnWhereItStopped) {
  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::now();
  WindowPause pause{start};
  EXPECT_FALSE(pause.Apply(start + milliseconds(500))) << "nothing changed";
  EXPECT_DOUBLE_EQ(pause.Seconds(start + milliseconds(1000)), 1.0);

  pause.FollowWindow(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_TRUE(pause.unfocused());
  EXPECT_TRUE(pause.Apply(start + milliseconds(1000)));
  EXPECT_FALSE(pause.Apply(start + milliseconds(2000))) << "already standing";
  pause.ToggleByKey(); // a second reason to stand still
  EXPECT_FALSE(pause.Apply(start + milliseconds(2500)));
  EXPECT_DOUBLE_EQ(pause.Seconds(start + milliseconds(3000)), 1.0);

  pause.FollowWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_FALSE(pause.Apply(start + milliseconds(3500))) << "the key still holds it";
  pause.ToggleByKey();
  EXPECT_TRUE(pause.Apply(start + milliseconds(4000)));
  EXPECT_DOUBLE_EQ(pause.Seconds(start + milliseconds(4000)), 1.0);
  EXPECT_DOUBLE_EQ(pause.Seconds(start + milliseconds(5500)), 2.5);
}

} // namespace
} // namespace gh
