#include "RunningGame.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/Vga.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

constexpr double kWindowSeconds = 15.0;
constexpr auto kQuietFor = std::chrono::milliseconds(400);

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
    : session_(session), folder_(FreshFolder()) {
  const fs::path output = folder_ / "output.txt";
  const fs::path trace = folder_ / "ports.txt";
  process_ = fork();
  if (process_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (chdir(folder_.c_str()) != 0) {
      _exit(127);
    }
    int in = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    setenv("DISPLAY", session_.name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("GLIMMERHUNTER_PORT_TRACE", trace.c_str(), 1);
    unsetenv("GLIMMERHUNTER_POLL_RATE");
    std::vector<char*> argv{const_cast<char*>(GH_EXECUTABLE)};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(GH_EXECUTABLE, argv.data());
    _exit(127);
  }
  auto window = session_.WindowOf(process_, kWindowSeconds);
  if (!window) {
    ADD_FAILURE() << "the program showed no window; it said: " << File("output.txt");
    return;
  }
  window_ = *window;
  if (!session_.Activate(window_)) {
    ADD_FAILURE() << "the window never got the keyboard";
    window_ = 0;
  }
}

RunningGame::~RunningGame() {
  if (process_ > 0) {
    kill(process_, SIGTERM); // SDL takes it as the window closing
    int status = 0;
    for (int i = 0; i < 300 && waitpid(process_, &status, WNOHANG) == 0; ++i) {
      usleep(10000);
    }
    if (waitpid(process_, &status, WNOHANG) == 0) {
      kill(process_, SIGKILL);
      waitpid(process_, &status, 0);
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

bool RunningGame::running() const {
  int status = 0;
  return process_ > 0 && waitpid(process_, &status, WNOHANG) == 0;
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
      if (colour == ((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b)) {
        index = static_cast<std::uint8_t>(i);
        break;
      }
    }
    frame.pixels.push_back(index);
  }
  return frame;
}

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

bool RunningGame::ReachMenu() const {
  return WaitFor(15.0, [&] {
    if (auto screen = Screen(); screen && FindText(ScreenImage(*screen), "Start Game")) {
      return true;
    }
    Key("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return false;
  });
}

} // namespace gh::test
