// The desktop tests' real program: started in a fresh game folder, driven, traced and ended.
// SPDX-License-Identifier: MIT
#include "RunningGame.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "platform/Vga.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Bounds each of two waits on its own: for a wrapper's child, then for the window, so a wrapped
// start may take about 30 seconds.
constexpr double kWindowSeconds = 15.0;
// Longer than any test plays; the test's own time limit ends a program that hangs sooner.
constexpr double kEndSeconds = 600.0;
// Has to stay below the 5 seconds QuietTrace waits in all, or the quiet could not be seen in time.
constexpr auto kQuietFor = std::chrono::milliseconds(400);

// Needs a running test for its name. The process id keeps parallel test processes apart, but a
// second call in one test gives the same path and empties it, so one game must be gone before the
// next starts.
fs::path FreshFolder() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path folder =
      fs::temp_directory_path() / ("gh-desktop-" + std::to_string(getpid()) + "-" + test->name());
  fs::remove_all(folder);
  fs::create_directories(folder);
  CopyGameFolder(folder);
  return folder;
}

} // namespace

RunningGame::RunningGame(XSession& session, const std::vector<std::string>& arguments)
    : RunningGame(session, arguments, Setup{}) {}

RunningGame::RunningGame(XSession& session, const std::vector<std::string>& arguments,
                         const std::function<void(const fs::path&)>& prepare)
    : RunningGame(session, arguments, Setup{.prepare = prepare}) {}

RunningGame::RunningGame(XSession& session, const std::vector<std::string>& arguments, Setup setup)
    : session_(session), folder_(FreshFolder()) {
  if (setup.prepare) {
    setup.prepare(folder_);
  }
  // Filled in place, so that start() later hands out exactly what was launched, wrapper included.
  ProgramStart& start = start_;
  start.output = setup.output;
  start.arguments = arguments;
  start.directory = folder_;
  // An empty XDG variable counts as unset, so settings and data fall back to folders under the
  // HOME given here.
  start.environment = {{"DISPLAY", session_.name()},
                       {"SDL_VIDEODRIVER", "x11"},
                       {"GLIMMERHUNTER_PORT_TRACE", (folder_ / "ports.txt").string()},
                       {"GLIMMERHUNTER_POLL_RATE", ""},
                       {"HOME", (folder_ / "home").string()},
                       {"XDG_CONFIG_HOME", ""},
                       {"XDG_DATA_HOME", ""}};
  if (!setup.executable.empty()) {
    start.executable = setup.executable;
  }
  // With the wrapper {"strace", "-f"} and the argument "--x", strace is started with "-f", the
  // program's path and "--x". This comes after the executable is chosen, so a replaced one is
  // wrapped too.
  if (!setup.wrapper.empty()) {
    std::vector<std::string> wrapped(setup.wrapper.begin() + 1, setup.wrapper.end());
    wrapped.push_back(start.executable);
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    start.executable = setup.wrapper.front();
    start.arguments = std::move(wrapped);
  }
  start.environment.insert(start.environment.end(), setup.environment.begin(),
                           setup.environment.end());
  start.timeoutSeconds = kEndSeconds;
  child_ = std::make_unique<ChildProgram>(start);
  if (!setup.expectWindow) {
    return;
  }
  pid_t shown = child_->pid();
  if (!setup.wrapper.empty()) {
    // The wrapper's child: the program it started.
    WaitFor(kWindowSeconds, [&] {
      // The file lists the main thread's children and is empty until the wrapper has forked;
      // reading a number then fails and the wait goes on.
      std::ifstream children("/proc/" + std::to_string(shown) + "/task/" + std::to_string(shown) +
                             "/children");
      pid_t child = 0;
      if (children >> child && child > 0) {
        shown = child;
        return true;
      }
      return false;
    });
  }
  auto window = session_.WindowOf(shown, kWindowSeconds);
  if (!window) {
    // Stopped first, so that Finish need not wait for a program that would run on.
    child_->Stop();
    ADD_FAILURE() << "the program showed no window; it said: " << child_->Finish().errors;
    return;
  }
  window_ = *window;
  if (!session_.Activate(window_)) {
    ADD_FAILURE() << "the window never got the keyboard";
    // Key sends to whichever window has the focus, so without it the game counts as not ready.
    window_ = 0;
  }
}

RunningGame::~RunningGame() {
  child_->Stop(); // SDL takes it as the window closing; the child's end kills what is left
  // The program has to be gone before its folder is removed, or it could still write there.
  child_.reset();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

ProgramEnd RunningGame::Terminate() {
  child_->Stop();
  return child_->Finish();
}

ProgramEnd RunningGame::Finish() {
  return child_->Finish();
}

bool RunningGame::Key(const std::string& keys) const {
  return session_.Xdotool("key --delay 40 " + keys).has_value();
}

std::optional<PresentedFrame> RunningGame::Screen() const {
  auto picture = Picture();
  if (!picture || picture->width != 640 || picture->height != 480) {
    return std::nullopt;
  }
  PresentedFrame frame;
  frame.width = 640;
  frame.height = 480;
  for (int i = 0; i < 16; ++i) {
    frame.palette[i] = StandardColour(i);
  }
  frame.pixels.reserve(picture->pixels.size());
  for (std::uint32_t colour : picture->pixels) {
    std::uint8_t index = 255;
    for (int i = 0; i < 16; ++i) {
      const Rgb c = frame.palette[i];
      // Red {0xAA, 0, 0} packs to 0xAA0000; only an exact match gives an index.
      if (colour == ((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b)) {
        index = static_cast<std::uint8_t>(i);
        break;
      }
    }
    frame.pixels.push_back(index);
  }
  return frame;
}

// Reads the whole file anew; no file yet gives no lines, and the last line may still be half
// written.
std::vector<std::string> RunningGame::TraceLines() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ / "ports.txt");
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> RunningGame::QuietTrace() const {
  auto lines = TraceLines();
  auto quietSince = std::chrono::steady_clock::now();
  // Each change in the number of lines restarts the 400 ms. After 5 seconds the lines so far are
  // returned without a failure.
  WaitFor(5.0, [&] {
    auto now = TraceLines();
    if (now.size() != lines.size()) {
      lines = std::move(now);
      quietSince = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - quietSince >= kQuietFor;
  });
  return lines;
}

std::string RunningGame::File(const std::string& name) const {
  std::ifstream in(folder_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<CellPlace> FindColour(const XPicture& picture, std::uint32_t colour) {
  // Covers text rows 3 to 28, top to bottom and left to right. A pixel at x 100, y 50 gives row 50
  // / 16 + 1 = 4 and column 100 / 8 + 1 = 13.
  for (int y = 2 * 16; y < 28 * 16 && y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if ((picture.At(x, y) & 0xFFFFFF) == colour) {
        return CellPlace{y / 16 + 1, x / 8 + 1};
      }
    }
  }
  return std::nullopt;
}

std::string WayPastTheDiamond(CellPlace face, CellPlace diamond) {
  // A vertical run stays in its column, so a diamond in another one is never met. In the same
  // column, face row 15 and diamond row 10 give "Down".
  if (diamond.column != face.column) {
    return "Up";
  }
  return diamond.row < face.row ? "Down" : "Up";
}

bool RunningGame::IntoTheWall() const {
  std::optional<CellPlace> face, diamond;
  const bool seen = WaitFor(10.0, [&] {
    auto picture = Picture();
    if (!picture) {
      return false;
    }
    // Both are looked up in the same picture, so the two places belong to one moment.
    face = FindColour(*picture, kFaceColour);
    diamond = FindColour(*picture, kDiamondColour);
    return face && diamond;
  });
  EXPECT_TRUE(seen) << "no face and diamond in the playfield";
  return seen && Key(WayPastTheDiamond(*face, *diamond));
}

bool RunningGame::ReachMenu() const {
  return WaitFor(15.0, [&] {
    // Looks before pressing, so a menu already there gets no key; the pause below lets the screen
    // change before the next look.
    if (auto screen = Screen(); screen && FindText(ScreenImage(*screen), "Start Game")) {
      return true;
    }
    Key("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return false;
  });
}

} // namespace gh::test
