// How the desktop window starts and behaves, its icon and help folders, and how it ended.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/sdl/Scaling.h"
#include "host/sdl/gamepadwatch/GamepadWatch.h"

namespace gh {

// A picture for the window's icon: width x height pixels of 4 bytes each (red, green, blue,
// alpha), row by row; none while rgba is null.
struct SdlIcon {
  int width = 0;
  int height = 0;
  const std::uint8_t* rgba = nullptr;
};

// The folders F1's help names: where the program keeps the replays of its games and where
// F12 saves, as UTF-8 text; empty for one that is not known.
struct HelpFolders {
  std::string replays;
  std::string screenshots;
};

// How the desktop window starts and behaves.
struct SdlHostOptions {
  // Desktop fullscreen at the start (Alt+Enter and F11 toggle it while running).
  bool fullscreen = false;
  // How the picture is enlarged to the window.
  ScalingMode scaling = ScalingMode::Sharp;
  // Output volume in percent, 0-100.
  int volume = 100;
  // The emulated PC stops while the window is in the background or minimised.
  bool pauseWhenInactive = true;
  // The window's size in pixels when it is neither fullscreen nor maximised; 0 for none
  // remembered (a first start), and its place on the desktop (its frame's top left corner)
  // when one is remembered. Both are brought onto the screen as it is now.
  int windowWidth = 0;
  int windowHeight = 0;
  std::optional<int> windowX, windowY;
  bool maximised = false;
  // Where F12 writes its screenshots; empty for "screenshots" in the current directory.
  std::filesystem::path screenshotDirectory;
  // The folders F1's help names: where the program keeps its replays and its screenshots, as
  // the player finds them (whole paths).
  HelpFolders helpFolders;
  // What the title bar says (before "paused" and messages).
  std::string title = "Glimmerhunter";
  // Said over the picture and in the title bar for a few seconds at the start, its lines
  // apart by line ends (the settings file's problems); empty for nothing.
  std::string startMessage;
  // Whether the window also says at the start that there is no sound device.
  bool saysNoSound = true;
  // The window's icon; none by default.
  SdlIcon icon;
  // What F5 does (the program's scoreboard sends the last game); null: F5 does nothing.
  std::function<void()> sendGame;
  // SDL's game controller support starts when the first controller is plugged in, as the
  // input devices in these places tell; false starts it at once (for controllers that
  // exist only inside SDL).
  bool gamepadsWhenPlugged = true;
  InputDevicePlaces inputDevices;
  // The audio drivers tried in turn until one opens a device ("" for SDL's own choice);
  // empty for SDL's choice and then each of SDL's other drivers.
  std::vector<std::string> audioDrivers;
};

// What the window was like when the program ended, for remembering it.
struct SdlWindowState {
  bool fullscreen = false;
  int volume = 100; // as the volume keys left it
  bool maximised = false;
  // Its size and frame place when last neither fullscreen nor maximised.
  int windowWidth = 640;
  int windowHeight = 480;
  std::optional<int> windowX, windowY;
};

} // namespace gh
