// Game controllers opened and closed as they come and go, buttons and stick turned to PC keys.
// SPDX-License-Identifier: MIT
#include "host/sdl/Gamepad.h"
#include "host/WindowKeyTable.h"

#include <cstdlib>

#include "host/PcKeys.h"

namespace gh {

// Turns SDL controller events into PC scan codes and window keys. Gamepads::KeyFor takes an event:
// device events keep the map of open controllers in step with what is plugged in, a button press
// goes through PadButtonScanCode, and an axis move goes to the StickKeys of the pad it came from.
// Start is both Enter and a timer: its press sets a start time that StartHeldLongEnough and
// TimeToStartHold read, and one such time serves all pads together.
std::optional<std::uint8_t> PadButtonScanCode(SDL_GameControllerButton button) {
  switch (button) {
  case SDL_CONTROLLER_BUTTON_DPAD_UP: return scan::kUp;
  case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return scan::kDown;
  case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return scan::kLeft;
  case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return scan::kRight;
  case SDL_CONTROLLER_BUTTON_A:
  case SDL_CONTROLLER_BUTTON_START: return scan::kEnter;
  case SDL_CONTROLLER_BUTTON_B: return scan::kEscape;
  default: return std::nullopt;
  }
}

std::optional<WindowKey> PadWindowKey(SDL_GameControllerButton button, bool paused) {
  switch (button) {
  case SDL_CONTROLLER_BUTTON_GUIDE: return WindowKey::TogglePause;
  case SDL_CONTROLLER_BUTTON_MISC1: return WindowKey::Screenshot;
  case SDL_CONTROLLER_BUTTON_BACK: return WindowKey::ShowHelp;
  case SDL_CONTROLLER_BUTTON_START:
    // While the game runs, Start gives no window key and stays Enter through PadButtonScanCode.
    if (paused) {
      return WindowKey::TogglePause;
    }
    return std::nullopt;
  default: return std::nullopt;
  }
}

// An event carries one axis, so the other keeps its last value and the direction comes from both.
// With x at 15000, a y of -20000 is further out and gives Up; on a tie the horizontal axis wins.
std::optional<std::uint8_t> StickKeys::Move(SDL_GameControllerAxis axis, int value) {
  if (axis == SDL_CONTROLLER_AXIS_LEFTX) {
    x_ = value;
  } else if (axis == SDL_CONTROLLER_AXIS_LEFTY) {
    y_ = value;
  } else {
    return std::nullopt;
  }
  std::optional<std::uint8_t> direction;
  if (std::abs(x_) >= kDeadZone || std::abs(y_) >= kDeadZone) {
    if (std::abs(x_) >= std::abs(y_)) {
      direction = x_ < 0 ? scan::kLeft : scan::kRight;
    } else {
      direction = y_ < 0 ? scan::kUp : scan::kDown; // the stick's y grows downwards
    }
  }
  if (direction == held_) {
    return std::nullopt;
  }
  // Back inside the dead zone this stores none and returns none, so the next push the same way is
  // a press again.
  held_ = direction;
  return direction;
}

std::optional<std::uint8_t> Gamepads::KeyFor(const SDL_Event& event, TimePoint now) {
  switch (event.type) {
  case SDL_CONTROLLERDEVICEADDED:
    if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
      // An added event names a device index, a removed one the instance id, so the map is keyed by
      // the id.
      SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
      if (pads_.contains(id)) {
        SDL_GameControllerClose(controller); // already open: one reference is enough
      } else {
        pads_[id].controller = controller;
      }
    }
    return std::nullopt;
  case SDL_CONTROLLERDEVICEREMOVED:
    if (auto pad = pads_.find(event.cdevice.which); pad != pads_.end()) {
      SDL_GameControllerClose(pad->second.controller);
      pads_.erase(pad);
    }
    return std::nullopt;
  case SDL_CONTROLLERBUTTONDOWN:
    if (event.cbutton.button == SDL_CONTROLLER_BUTTON_START) {
      startDownSince_ = now;
    }
    return PadButtonScanCode(static_cast<SDL_GameControllerButton>(event.cbutton.button));
  case SDL_CONTROLLERBUTTONUP:
    if (event.cbutton.button == SDL_CONTROLLER_BUTTON_START) {
      startDownSince_.reset();
    }
    return std::nullopt;
  case SDL_CONTROLLERAXISMOTION:
    if (auto pad = pads_.find(event.caxis.which); pad != pads_.end()) {
      return pad->second.stick.Move(static_cast<SDL_GameControllerAxis>(event.caxis.axis),
                                    event.caxis.value);
    }
    return std::nullopt;
  default: return std::nullopt;
  }
}

bool Gamepads::StartHeldLongEnough(TimePoint now) {
  if (startDownSince_ && now - *startDownSince_ >= kStartHoldToPause) {
    startDownSince_.reset(); // counted once; the next hold needs a new press
    return true;
  }
  return false;
}

std::optional<std::chrono::steady_clock::duration> Gamepads::TimeToStartHold(TimePoint now) const {
  if (!startDownSince_) {
    return std::nullopt;
  }
  const auto due = *startDownSince_ + kStartHoldToPause;
  // Not negative once the time is past: Start pressed at 10.0 s gives 0.6 s at 10.4 s, and zero
  // from 11.0 s until the hold is counted or Start is released.
  return due > now ? due - now : std::chrono::steady_clock::duration::zero();
}

void Gamepads::CloseAll() {
  for (auto& [id, pad] : pads_) {
    SDL_GameControllerClose(pad.controller);
  }
  // Emptying the map lets the destructor run after an explicit call without closing a controller
  // twice.
  pads_.clear();
}

} // namespace gh
