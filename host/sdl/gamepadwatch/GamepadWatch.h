// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string_view>

namespace gh {

// Where the system lists its input devices: the device folder, whose new entries tell that a
// device was plugged in, and the devices' descriptions with the buttons each one has.
struct InputDevicePlaces {
  std::filesystem::path devices = "/dev/input";
  std::filesystem::path descriptions = "/sys/class/input";
};

// True when a device's key capabilities (the kernel's bitmap: hexadecimal words of the
// width of a long, the highest first) hold a joystick's or a game controller's buttons.
bool HasControllerButtons(std::string_view keyCapabilities);

// True when an input device with a joystick's or a game controller's buttons is plugged in.
bool ControllerPluggedIn(const InputDevicePlaces& places);

// Tells when a game controller is plugged in, at the start or later, without SDL's own
// controller support: that costs half a megabyte and a look at every device at each event
// pump, which a player without a controller never needs. The device folder is watched, so
// a look costs one read until a device comes.
class GamepadWatch {
public:
  explicit GamepadWatch(InputDevicePlaces places = {});
  ~GamepadWatch();
  GamepadWatch(const GamepadWatch&) = delete;
  GamepadWatch& operator=(const GamepadWatch&) = delete;

  // True once a controller is plugged in: at the first call when one is there already, and
  // otherwise at the first call after a device that is one has come.
  bool ControllerCame();

private:
  InputDevicePlaces places_;
  int watch_ = -1; // the device folder's watch, -1 where it cannot be watched
  bool looked_ = false;
};

} // namespace gh
