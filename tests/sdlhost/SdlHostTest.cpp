#include "host/sdl/SdlHost.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/Machine.h"
#include "platform/Vga.h"

namespace gh {
namespace {

// Colours as 0xRRGGBB, which compare and print plainly.
std::uint32_t Packed(Rgb c) {
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint8_t kFullBlock = 219; // a glyph that fills its whole cell

// Records what the host reports, in order.
struct RecordingInput : HostInput {
  std::vector<std::string> calls;
  void OnText(char32_t point) override { calls.push_back("text " + std::to_string(point)); }
  void OnKey(std::uint8_t code) override { calls.push_back("key " + std::to_string(code)); }
  void OnBreak(bool ctrlC) override { calls.push_back(ctrlC ? "ctrl-c" : "ctrl-break"); }
  void OnQuit() override { calls.push_back("quit"); }
};

std::unique_ptr<SdlHost> OpenHost(const char* videoDriver, const char* audioDriver,
                                  std::string& failure) {
  setenv("SDL_VIDEODRIVER", videoDriver, 1);
  setenv("SDL_AUDIODRIVER", audioDriver, 1);
  return SdlHost::Open(failure);
}

class SdlHostTest : public testing::Test {
protected:
  void SetUp() override {
    host = OpenHost("dummy", "dummy", failure);
    ASSERT_NE(host, nullptr) << failure;
  }

  // The machine presents at most once per display refresh, so a new picture may take a
  // few services to appear.
  void ServiceUntilShown(Machine& machine, int x, int y, std::uint32_t colour) {
    for (int i = 0; i < 200 && Shown(x, y) != colour; ++i) {
      machine.Service();
      host->Sleep(0.002);
    }
  }

  // The colour the window shows at a point, or none.
  std::optional<std::uint32_t> Shown(int x, int y) const {
    if (auto colour = host->LastPresentedPixel(x, y)) {
      return Packed(*colour);
    }
    return std::nullopt;
  }

  void PushKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  void PushText(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  std::string failure;
  std::unique_ptr<SdlHost> host;
};

TEST_F(SdlHostTest, OpensTheWindowAndAnAudioDeviceWithTheDummyDrivers) {
  EXPECT_EQ(host->windowWidth(), 640);
  EXPECT_EQ(host->windowHeight(), 480);
  EXPECT_GT(host->RefreshRate(), 0.0);
  EXPECT_GT(host->AudioRate(), 0);
  // Nothing is shown before the first frame.
  EXPECT_EQ(Shown(0, 0), std::nullopt);
}

TEST_F(SdlHostTest, MachineFramesReachTheWindowInBothModesAndSurviveAResize) {
  Machine machine(*host, MachineOptions{0.0, ""});
  Vga& vga = machine.vga();
  const std::uint32_t white = Packed(StandardColour(15));
  const std::uint32_t yellow = Packed(StandardColour(14));

  // Mode 12h: one cell of 8 x 16 at row 2, column 3 lands 1:1 in the window.
  vga.SetMode(VideoMode::Graphics640x480);
  vga.DrawCell(2, 3, kFullBlock, 15);
  ServiceUntilShown(machine, 16, 16, white);
  EXPECT_EQ(Shown(16, 16), white);
  EXPECT_EQ(Shown(23, 31), white);
  EXPECT_EQ(Shown(24, 16), kBlack);
  EXPECT_EQ(Shown(16, 32), kBlack);
  EXPECT_EQ(Shown(15, 15), kBlack);

  // Mode 13h: 320 x 200 fills the 640 x 480 window, each pixel 2 wide and 2.4 high.
  vga.SetMode(VideoMode::Graphics320x200);
  vga.DrawCell(1, 1, kFullBlock, 14);        // pixels 0-7 x 0-7
  vga.StoreLinear(Vga::kLinearSize - 1, 15); // the bottom right pixel (319, 199)
  ServiceUntilShown(machine, 0, 0, yellow);
  EXPECT_EQ(Shown(0, 0), yellow);
  EXPECT_EQ(Shown(15, 18), yellow);
  EXPECT_EQ(Shown(17, 5), kBlack);
  EXPECT_EQ(Shown(5, 20), kBlack);
  EXPECT_EQ(Shown(639, 479), white);
  EXPECT_EQ(Shown(637, 477), kBlack);

  // A wider window shows the same 4:3 picture centred between black bars: 666 x 500 at x 167.
  host->ResizeWindow(1000, 500);
  ServiceUntilShown(machine, 170, 3, yellow);
  EXPECT_EQ(Shown(170, 3), yellow);
  EXPECT_EQ(Shown(100, 250), kBlack);
  EXPECT_EQ(Shown(166, 3), kBlack);
  EXPECT_EQ(Shown(167 + 665, 499), white);
  EXPECT_EQ(Shown(167 + 666, 499), kBlack);
  EXPECT_EQ(Shown(999, 499), kBlack);
}

TEST_F(SdlHostTest, KeyboardAndWindowEventsReachTheInput) {
  PushKey(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE);
  PushKey(SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NONE); // NumLock off: a cursor key
  PushKey(SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NUM);  // NumLock on: the digit comes as text
  PushText("6");
  PushKey(SDL_SCANCODE_A, SDLK_a, KMOD_NONE); // typed keys come as text only
  PushText("a\xC3\xA9\xE2\x82\xAC");          // a, e acute, euro sign
  PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE);
  PushKey(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
  PushText("c"); // some systems type the letter along with Ctrl+C
  PushText("c"); // a later c is text again
  PushKey(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);

  RecordingInput input;
  host->PumpEvents(input);
  const std::vector<std::string> expected = {"key 72",   "key 77",     "text 54", "text 97",
                                             "text 233", "text 8364",  "key 28",  "ctrl-c",
                                             "text 99",  "ctrl-break", "quit"};
  EXPECT_EQ(input.calls, expected);
}

TEST(SdlHostOpen, NoDisplayIsAOneLineReasonWithTheWayAround) {
  struct Case {
    const char* what;
    const char* videoDriver; // null: left to SDL
  };
  const Case cases[] = {
      {"a driver that does not exist", "no-such-video-driver"},
      // SDL would quietly fall back to an invisible offscreen window here.
      {"no driver asked for and no desktop session", nullptr},
  };
  for (const Case& c : cases) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (c.videoDriver != nullptr) {
      setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string failure;
    testing::internal::CaptureStderr();
    auto host = SdlHost::Open(failure);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host, nullptr) << c.what;
    EXPECT_EQ(failure.rfind("no display could be opened (", 0), 0u) << c.what << ": " << failure;
    EXPECT_NE(failure.find("SDL_VIDEODRIVER=dummy"), std::string::npos) << c.what;
    EXPECT_EQ(failure.find('\n'), std::string::npos) << c.what << ": " << failure;
    // The caller prints the one line; the host itself says nothing.
    EXPECT_EQ(said, "") << c.what;
  }
}

TEST(SdlHostOpen, NoAudioDeviceRunsSilentAndSaysSoOnce) {
  std::string failure;
  testing::internal::CaptureStderr();
  auto host = OpenHost("dummy", "no-such-audio-driver", failure);
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(host, nullptr) << failure;
  EXPECT_EQ(host->AudioRate(), 0);
  const std::int16_t frames[4] = {1, 2, 3, 4};
  host->QueueAudio(frames, 2);
  EXPECT_EQ(host->QueuedAudioFrames(), 0u);
  EXPECT_EQ(said.rfind("no audio device (", 0), 0u) << said;
  EXPECT_NE(said.find("); the game runs silent\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("no audio device", 1), std::string::npos) << said;
}

TEST_F(SdlHostTest, QueuedAudioIsPlayedOut) {
  ASSERT_GT(host->AudioRate(), 0);
  std::vector<std::int16_t> silence(2 * 4800, 0);
  host->QueueAudio(silence.data(), 4800);
  std::size_t queued = host->QueuedAudioFrames();
  EXPECT_GT(queued, 0u);
  EXPECT_LE(queued, 4800u);
  for (int i = 0; i < 500 && host->QueuedAudioFrames() == queued; ++i) {
    host->Sleep(0.01);
  }
  EXPECT_LT(host->QueuedAudioFrames(), queued);
}

} // namespace
} // namespace gh
