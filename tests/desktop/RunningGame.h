// The desktop tests' real program on the session's display, and the playfield as it shows.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "XSession.h"
#include "host/headless/HeadlessHost.h"
#include "support/ChildProgram.h"

namespace gh::test {

// The playfield's colours as the window shows them.
constexpr std::uint32_t kFaceColour = 0x5555FF;    // light blue
constexpr std::uint32_t kDiamondColour = 0xAA0000; // red

// A text cell of the 80 x 30 screen, counted from 1.
struct CellPlace {
  int row = 0, column = 0;
};

// Where the first pixel of a colour lies in the playfield, as a text cell.
std::optional<CellPlace> FindColour(const XPicture& picture, std::uint32_t colour);

// The arrow key that sends the face from face straight into the wall without passing the
// diamond, so that the game ends with a score of 0.
std::string WayPastTheDiamond(CellPlace face, CellPlace diamond);

// The real program, started in a fresh copy of the game folder with its best score reset and
// a home of its own (for its settings file), on the session's display, tracing its port
// accesses to a file; ended with the object.
class RunningGame {
public:
  // How the program is started besides its arguments: where its standard output leads,
  // and what is done to its fresh game folder (and the home inside it) before.
  struct Setup {
    OutputTo output = OutputTo::File;
    std::function<void(const std::filesystem::path& folder)> prepare;
    // False for a program expected to show no window of its own.
    bool expectWindow = true;
    // Another program to start instead (the Windows one under Wine), and variables set for
    // it over the usual ones.
    std::string executable = {};
    std::vector<std::pair<std::string, std::string>> environment = {};
    // A command the program is started under (strace and its options), the program's path
    // and arguments after it; the window is then its child's.
    std::vector<std::string> wrapper = {};
  };

  RunningGame(XSession& session, const std::vector<std::string>& arguments = {});
  // prepare changes the fresh game folder before the program starts in it.
  RunningGame(XSession& session, const std::vector<std::string>& arguments,
              const std::function<void(const std::filesystem::path&)>& prepare);
  RunningGame(XSession& session, const std::vector<std::string>& arguments, Setup setup);
  ~RunningGame();
  RunningGame(const RunningGame&) = delete;
  RunningGame& operator=(const RunningGame&) = delete;

  // False (with the test failed) when the program showed no window.
  bool ready() const { return window_ != 0; }
  XID window() const { return window_; }
  const std::filesystem::path& folder() const { return folder_; }
  bool running() const { return child_->Running(); }
  // How it was started, for a second copy in the same folder and home.
  const ProgramStart& start() const { return start_; }
  pid_t pid() const { return child_->pid(); }
  // Sends SIGTERM (as the desktop does when the session ends) and waits for the end.
  ProgramEnd Terminate();
  // Waits for the program to end by itself.
  ProgramEnd Finish();

  // Presses keys as xdotool names them ("Down", "alt+Return", "ctrl+a") in the window.
  bool Key(const std::string& keys) const;
  std::string Title() const { return session_.TitleOf(window_); }
  std::optional<XGeometry> Geometry() const { return session_.GeometryOf(window_); }
  std::optional<XPicture> Picture() const { return session_.PictureOf(window_); }
  // The window's picture as a frame of the sixteen standard colours, to read as text; none
  // unless the window shows the 640 x 480 picture 1:1. Other colours read as index 255.
  std::optional<PresentedFrame> Screen() const;

  // The port accesses so far, one a line.
  std::vector<std::string> TraceLines() const;
  // Waits until no port access has come for a while (a sound has been started in full);
  // the lines by then.
  std::vector<std::string> QuietTrace() const;
  std::string File(const std::string& name) const;

  // Presses x until the main menu shows; false when it never does.
  bool ReachMenu() const;
  // In a game waiting for its first direction, steers the face into the wall along a way the
  // diamond does not stand in; false when the playfield never shows both.
  bool IntoTheWall() const;

private:
  XSession& session_;
  std::filesystem::path folder_;
  ProgramStart start_;
  std::unique_ptr<ChildProgram> child_;
  XID window_ = 0;
};

} // namespace gh::test
