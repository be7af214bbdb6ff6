// Events as the video driver delivers them, put in SDL's queue for the window host's tests.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "host/Host.h"
#include "support/RecordingInput.h"

namespace gh::test {

// Events as the video driver would deliver them, put in SDL's queue.
inline SDL_Event KeyDown(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

inline SDL_Event TextInput(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // The zeroed event supplies the terminator, as the last byte is never written.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

inline SDL_Event WindowEvent(SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = static_cast<Uint8>(id);
  return event;
}

// A failed assertion only leaves Push; the calling test runs on.
inline void Push(SDL_Event event) {
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

} // namespace gh::test
