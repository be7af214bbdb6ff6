// SDL's video and events on the dummy driver, with a window, for the tests of the window host.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>

#include <SDL.h>
#include <gtest/gtest.h>

namespace gh::test {

// SDL's video and events on the dummy driver, with a window of its own, for the parts of
// the window host that need one; all of it is shut again when the object goes.
class DummyVideo {
public:
  explicit DummyVideo(int width = 640, int height = 480) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_RESIZABLE);
    EXPECT_NE(window_, nullptr) << SDL_GetError();
  }
  ~DummyVideo() {
    if (window_ != nullptr) {
      SDL_DestroyWindow(window_);
    }
    SDL_Quit();
  }
  DummyVideo(const DummyVideo&) = delete;
  DummyVideo& operator=(const DummyVideo&) = delete;

  SDL_Window* window() const { return window_; }

private:
  SDL_Window* window_ = nullptr;
};

} // namespace gh::test
