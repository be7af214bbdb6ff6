// A real X server of the test's own with a window manager, driven as a person would.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchDirectory.h"

// Xlib's types, kept out of the tests that only use the session.
typedef struct _XDisplay Display;
typedef unsigned long XID;

namespace gh::test {

// A picture taken from the X server, as 0xRRGGBB colours row by row.
struct XPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const XPicture&) const = default;
};

// Where a window is on the screen: its inside, without the window manager's frame.
struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XGeometry&) const = default;
};

// A real X server of its own (Xvfb on a free display number) with a window manager
// (openbox), for as long as the object lives; xdotool drives it as a person would.
class XSession {
public:
  // Starts both; a failure is reported through the test's assertions (check ready()).
  XSession(int width, int height);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ready() const { return display_ != nullptr; }
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Runs xdotool with the arguments on this display; its standard output, or none when it
  // failed.
  std::optional<std::string> Xdotool(const std::string& arguments) const;
  // The visible top-level window of a process, once it has one.
  std::optional<XID> WindowOf(pid_t process, double timeoutSeconds) const;
  std::string TitleOf(XID window) const;
  // The window's WM_CLASS as "name class"; empty when it has none.
  std::string ClassOf(XID window) const;
  std::optional<XGeometry> GeometryOf(XID window) const;
  // What the window shows now.
  std::optional<XPicture> PictureOf(XID window) const;
  // Whether the pointer, put over the middle of the window by moving it, shows no pixel
  // there now (the program hid it); none when the server cannot tell.
  std::optional<bool> PointerHiddenOver(XID window) const;
  // The pointer moved onto the window (and a little within it), as a hand on the mouse does.
  bool MovePointerOver(XID window) const;
  // Gives the keyboard to the window (raising it and bringing it back from minimised).
  bool Activate(XID window) const;
  bool Minimise(XID window) const;
  // Asks the window manager to maximise the window, as its title bar's button does.
  bool Maximise(XID window) const;
  // Whether the window manager has the window maximised.
  bool IsMaximised(XID window) const;
  // A plain window of another program, to give the focus to.
  XID OpenOtherWindow();

private:
  bool WindowManagerIsUp() const;
  bool WindowManagerMapsWindows() const;

  int width_;
  int height_;
  // The window manager's home.
  ScratchDirectory home_{std::filesystem::temp_directory_path(), ScratchDirectory::Enter::No};
  std::string name_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  Display* display_ = nullptr;
};

// Polls a condition every 20 ms until it holds or the time is up; its last answer.
template <typename Condition> bool WaitFor(double seconds, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

} // namespace gh::test
