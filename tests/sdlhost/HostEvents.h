#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "host/Host.h"

namespace gh::test {

// Records what a host reports, in order.
struct RecordingInput : HostInput {
  std::vector<std::string> calls;
  void OnText(char32_t point) override { calls.push_back("text " + std::to_string(point)); }
  void OnKey(std::uint8_t code) override { calls.push_back("key " + std::to_string(code)); }
  void OnKeyCode(std::uint8_t character, std::uint8_t code) override {
    calls.push_back("code " + std::to_string(character) + " " + std::to_string(code));
  }
  void OnBreak(bool ctrlC) override { calls.push_back(ctrlC ? "ctrl-c" : "ctrl-break"); }
  void OnQuit() override { calls.push_back("quit"); }
};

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
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

inline SDL_Event WindowEvent(SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = static_cast<Uint8>(id);
  return event;
}

inline void Push(SDL_Event event) {
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

} // namespace gh::test
