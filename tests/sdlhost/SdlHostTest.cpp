// The desktop host on SDL's dummy drivers: window, frames, keys, audio, pause, help and F12.
// SPDX-License-Identifier: MIT
#include "host/sdl/SdlHost.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "HostEvents.h"
#include "SdlHostProbe.h"
#include "host/HeldFiles.h"
#include "host/Host.h"
#include "host/SafeFiles.h"
#include "host/sdl/HelpPanel.h"
#include "host/sdl/Scaling.h"
#include "host/sdl/SdlHostOptions.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/Vga.h"
#include "support/FaultyFileCalls.h"
#include "support/PngFile.h"
#include "support/RecordingInput.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

// Colours as 0xRRGGBB, which compare and print plainly.
std::uint32_t Packed(Rgb c) {
  // The bytes 0x12, 0x34 and 0x56 in r, g and b give 0x123456.
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint8_t kFullBlock = 219; // a glyph that fills its whole cell

using test::KeyDown;
using test::Push;
using test::RecordingInput;
using test::TextInput;
using test::WindowEvent;

// SDL reads these variables when it starts its video and audio, so they have to be set before
// Open. They belong to the whole process and replace what an earlier test left there.
std::unique_ptr<SdlHost> OpenHost(const char* videoDriver, const char* audioDriver,
                                  std::string& failure, const SdlHostOptions& options = {}) {
  setenv("SDL_VIDEODRIVER", videoDriver, 1);
  setenv("SDL_AUDIODRIVER", audioDriver, 1);
  return SdlHost::Open(failure, options);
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
    // The machine's time passes in its idle slices: a frame of its display is due.
    for (int i = 0; i < 200 && Shown(x, y) != colour; ++i) {
      machine.IdleBriefly();
    }
  }

  // The colour the window shows at a point, or none.
  std::optional<std::uint32_t> Shown(int x, int y) const {
    if (auto colour = SdlHostProbe::PixelShown(*host, x, y)) {
      return Packed(*colour);
    }
    return std::nullopt;
  }

  // The event is only queued here; the input hears of it at the next PumpEvents.
  void PushKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
    Push(KeyDown(scancode, sym, mod));
  }
  void PushText(const char* utf8) { Push(TextInput(utf8)); }

  std::string failure;
  // A Machine is made on *host as a local of the test, so it goes before the host does. Replace
  // the host only while no Machine is using it.
  std::unique_ptr<SdlHost> host;
};

TEST_F(SdlHostTest, OpensTheWindowAndAnAudioDeviceWithTheDummyDrivers) {
  EXPECT_EQ(SdlHostProbe::Width(*host), 640);
  EXPECT_EQ(SdlHostProbe::Height(*host), 480);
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
  SdlHostProbe::Resize(*host, 1000, 500);
  ServiceUntilShown(machine, 170, 3, yellow);
  EXPECT_EQ(Shown(170, 3), yellow);
  EXPECT_EQ(Shown(100, 250), kBlack);
  EXPECT_EQ(Shown(166, 3), kBlack);
  EXPECT_EQ(Shown(167 + 665, 499), white);
  EXPECT_EQ(Shown(167 + 666, 499), kBlack);
  EXPECT_EQ(Shown(999, 499), kBlack);
}

TEST_F(SdlHostTest, KeyboardAndWindowEventsReachTheInput) {
  // The whole sequence is queued first and delivered by one PumpEvents, so the order of the calls
  // is tested along with their content. Keys that pair with a text event rely on that text
  // following them directly.
  PushKey(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE);
  PushKey(SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NONE); // NumLock off: a cursor key
  PushKey(SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NUM);  // NumLock on: the digit comes as text
  PushText("6");
  PushKey(SDL_SCANCODE_A, SDLK_a, KMOD_NONE); // typed keys come as text only
  // One text event can carry several characters. The UTF-8 is decoded to code points and gives
  // three calls: 97, 233 and 8364.
  PushText("a\xC3\xA9\xE2\x82\xAC");          // a, e acute, euro sign
  PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE);
  PushKey(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
  PushText("c"); // some systems type the letter along with Ctrl+C
  PushText("c"); // a later c is text again
  PushKey(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL);
  PushKey(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL); // Ctrl+A: code 1 with A's scan code
  PushText("a");                               // typed along with it on some systems
  // Shift+Tab arrives as character 0 with scan code 15, which sets it apart from the plain Tab on
  // the next line, a key with the same scan code.
  PushKey(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT);
  PushKey(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE);
  // The window's own keys reach nobody.
  PushKey(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
  PushKey(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
  // number on an error.
  ASSERT_EQ(SDL_PushEvent(&quit), 1);

  RecordingInput input;
  host->PumpEvents(input);
  const std::vector<std::string> expected = {
      "key 72", "key 77",  "text 54",    "text 97",   "text 233",  "text 8364", "key 28",
      "ctrl-c", "text 99", "ctrl-break", "code 1 30", "code 0 15", "key 15",    "quit"};
  // The whole list is compared, so a call too many, such as a second c after Ctrl+C, fails just as
  // a missing one does.
  EXPECT_EQ(input.calls, expected);
}

TEST_F(SdlHostTest, ControlKeysFillTheKeyboardBufferAsOnAPc) {
  PushKey(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL);
  // Ctrl with a letter gives the letter's place in the alphabet, so Z is 26, and holding Shift as
  // well does not change that.
  PushKey(SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL | KMOD_LSHIFT);
  PushKey(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_RSHIFT);
  PushKey(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE);
  Keyboard keyboard;
  // A real Keyboard takes the place of the recorder here, so this covers the path from an SDL
  // event to the buffer that Take reads.
  host->PumpEvents(keyboard);
  for (KeyCode expected :
       {KeyCode{1, 0x1E}, KeyCode{26, 0x2C}, KeyCode{0, 0x0F}, KeyCode{9, 0x0F}}) {
    auto key = keyboard.Take();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->character, expected.character);
    EXPECT_EQ(key->scanCode, expected.scanCode);
  }
  // Four keys went in and four came out: no key left a second entry.
  EXPECT_TRUE(keyboard.Empty());
}

TEST_F(SdlHostTest, FullscreenKeysToggleAndComeBackToTheWindowsSize) {
  SdlHostProbe::Resize(*host, 800, 600);
  RecordingInput input;
  host->PumpEvents(input);
  struct Step {
    SDL_Event key;
    bool fullscreen;
  };
  const Step steps[] = {
      {KeyDown(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE), true},
      {KeyDown(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE), false},
      {KeyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), true},
      // Held down, the key toggles once; its repeats go nowhere.
      {KeyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true), true},
      {KeyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT), false},
  };
  for (const Step& step : steps) {
    Push(step.key);
    host->PumpEvents(input);
    SdlWindowState state = host->windowState();
    EXPECT_EQ(state.fullscreen, step.fullscreen)
        << SDL_GetScancodeName(step.key.key.keysym.scancode);
    // The size remembered is the window's, fullscreen or not.
    EXPECT_EQ(state.windowWidth, 800);
    EXPECT_EQ(state.windowHeight, 600);
  }
  EXPECT_EQ(SdlHostProbe::Width(*host), 800);
  EXPECT_EQ(SdlHostProbe::Height(*host), 600);
  EXPECT_EQ(input.calls, std::vector<std::string>{});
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
    // Without these two variables SDL finds no X11 or Wayland session, even when the tests run on
    // a desktop. They stay unset for the rest of the process; OpenHost sets both driver variables
    // itself.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (c.videoDriver != nullptr) {
      setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
    // The sound driver is one that works, which leaves the video as the reason for the failure.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string failure;
    testing::internal::CaptureStderr();
    auto host = SdlHost::Open(failure);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host, nullptr) << c.what;
    // rfind with position 0 can match at the start only, so this asks whether the text begins with
    // these words.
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
  // A rate of 0 is how the host says it has no sound; Open still succeeds.
  EXPECT_EQ(host->AudioRate(), 0);
  const std::int16_t frames[4] = {1, 2, 3, 4};
  // A frame is a pair of samples, so the four values are two frames. With no device they are
  // dropped, not piled up in the queue.
  host->QueueAudio(frames, 2);
  EXPECT_EQ(host->QueuedAudioFrames(), 0u);
  EXPECT_EQ(said.rfind("glimmerhunter: no audio device (", 0), 0u) << said;
  EXPECT_NE(said.find("); the game runs silent\n"), std::string::npos) << said;
  // The first message has these words at position 15. A search from 20 skips it and can only find
  // a second one.
  EXPECT_EQ(said.find("no audio device", 20), std::string::npos) << said;
}

// As a machine with no sound card and no sound server meets it: one driver starts and has
// no device (as ALSA does with no card; here SDL's file driver with nowhere to write), and
// each one after it does not even start. The window's keys and its close still arrive.
TEST(SdlHostOpen, EveryAudioDriverFailingLeavesTheWindowsEventsFlowing) {
  ScratchDirectory scratch;
  setenv("SDL_DISKAUDIOFILE", (scratch.path() / "no-such-folder" / "sound.raw").c_str(), 1);
  SdlHostOptions options;
  options.audioDrivers = {"disk", "no-such-audio-driver", "another-missing-driver",
                          "a-third-missing-driver"};
  std::string failure;
  testing::internal::CaptureStderr();
  auto host = OpenHost("dummy", "dummy", failure, options);
  const std::string said = testing::internal::GetCapturedStderr();
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_NE(host, nullptr) << failure;
  EXPECT_EQ(host->AudioRate(), 0);
  for (const char* reason : {"disk: ", "; no-such-audio-driver: ", "; a-third-missing-driver: ",
                             "); the game runs silent\n"}) {
    EXPECT_NE(said.find(reason), std::string::npos) << reason << " in " << said;
  }

  Push(KeyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  RecordingInput input;
  host->PumpEvents(input);
  EXPECT_EQ(input.calls, (std::vector<std::string>{"key 72", "quit"}));
}

TEST_F(SdlHostTest, ErrorLinesGoToStandardErrorWhole) {
  const std::string line = "glimmerhunter: Disk full at 1000:0150 in Tmp.Dat; the program ends\n";
  testing::internal::CaptureStderr();
  // Text already written through the C stream has to stay ahead of the host's line, with nothing
  // lost or mixed in.
  std::fputs("earlier text, ", stderr);
  host->WriteStandardError(line);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "earlier text, " + line);
}

TEST_F(SdlHostTest, QueuedAudioIsPlayedOut) {
  ASSERT_GT(host->AudioRate(), 0);
  // 4800 frames of two samples each.
  std::vector<std::int16_t> silence(2 * 4800, 0);
  host->QueueAudio(silence.data(), 4800);
  std::size_t queued = host->QueuedAudioFrames();
  EXPECT_GT(queued, 0u);
  // The device may already have taken some of the frames by the time the queue is read, so fewer
  // than 4800 is fine.
  EXPECT_LE(queued, 4800u);
  // Ends as soon as the count moves, or after 500 rounds of 10 ms, about 5 s.
  for (int i = 0; i < 500 && host->QueuedAudioFrames() == queued; ++i) {
    host->Sleep(0.01);
  }
  EXPECT_LT(host->QueuedAudioFrames(), queued);
}

TEST_F(SdlHostTest, IntegerScalingShowsWholeMultiplesOfThePictureCentred) {
  host.reset();
  SdlHostOptions options;
  options.scaling = ScalingMode::Integer;
  host = OpenHost("dummy", "dummy", failure, options);
  ASSERT_NE(host, nullptr) << failure;
  SdlHostProbe::Resize(*host, 1920, 1080);
  Machine machine(*host, MachineOptions{0.0, ""});
  Vga& vga = machine.vga();
  const std::uint32_t white = Packed(StandardColour(15));

  // Mode 13h: its top left pixel is 2 x 2 pixels of the 640 x 480 picture (the nearest pixel
  // to the centres of rows 0 and 1; row 2's is in the next one), so 4 x 4 of the window at
  // twice the picture, which is 1280 x 960 at (320, 60).
  vga.SetMode(VideoMode::Graphics320x200);
  vga.StoreLinear(0, 15);
  vga.StoreLinear(Vga::kLinearSize - 1, 15);
  ServiceUntilShown(machine, 320, 60, white);
  EXPECT_EQ(Shown(320, 60), white);
  EXPECT_EQ(Shown(323, 63), white);
  EXPECT_EQ(Shown(324, 60), kBlack);
  EXPECT_EQ(Shown(320, 64), kBlack);
  EXPECT_EQ(Shown(319, 60), kBlack);
  EXPECT_EQ(Shown(320, 59), kBlack);
  EXPECT_EQ(Shown(1599, 1019), white);
  EXPECT_EQ(Shown(1600, 1019), kBlack);
  EXPECT_EQ(Shown(1599, 1020), kBlack);

  // Smaller than two pictures: once, centred.
  SdlHostProbe::Resize(*host, 1279, 959);
  ServiceUntilShown(machine, 319, 239, white);
  EXPECT_EQ(Shown(319, 239), white);
  EXPECT_EQ(Shown(318, 239), kBlack);
  EXPECT_EQ(Shown(958, 718), white);
  EXPECT_EQ(Shown(959, 718), kBlack);
}

// The screenshot is the picture; the message naming it is drawn over the window's picture
// alone, in its top-left corner, for as long as the title names it.
TEST_F(SdlHostTest, F12SavesThePictureAndSaysSoInTheTitleAndOverThePictureForTwoSeconds) {
  const ScratchDirectory shots(std::filesystem::temp_directory_path(), ScratchDirectory::Enter::No);
  const auto folder = shots.path() / "screenshots"; // made by the first screenshot
  host.reset();
  SdlHostOptions options;
  options.screenshotDirectory = folder;
  host = OpenHost("dummy", "dummy", failure, options);
  ASSERT_NE(host, nullptr) << failure;
  RecordingInput input;
  // Nothing shown yet: nothing to save.
  Push(KeyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE));
  host->PumpEvents(input);
  EXPECT_FALSE(std::filesystem::exists(folder));

  Machine machine(*host, MachineOptions{0.0, ""});
  Vga& vga = machine.vga();
  vga.SetMode(VideoMode::Graphics320x200);
  for (std::size_t i = 0; i < Vga::kLinearSize; i += 7) {
    vga.StoreLinear(i, static_cast<std::uint8_t>(i / 7));
  }
  const std::uint32_t last = Packed(StandardColour(15));
  vga.StoreLinear(Vga::kLinearSize - 1, 15);
  ServiceUntilShown(machine, 639, 479, last);

  std::vector<std::optional<std::uint32_t>> before;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      before.push_back(Shown(x, y));
    }
  }
  auto pressedAt = std::chrono::steady_clock::now();
  for (const char* name : {"glimmerhunter-0001.png", "glimmerhunter-0002.png"}) {
    pressedAt = std::chrono::steady_clock::now();
    Push(KeyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE));
    host->PumpEvents(input);
    EXPECT_EQ(SdlHostProbe::Title(*host), std::string("Glimmerhunter - screenshot ") + name);
    auto saved = test::ReadPng(folder / name);
    ASSERT_TRUE(saved) << folder / name;
    ASSERT_EQ(saved->width, 640);
    ASSERT_EQ(saved->height, 480);
    int savedDifferences = 0, messageDifferences = 0, otherDifferences = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::optional<std::uint32_t> was = before[static_cast<std::size_t>(y) * 640 + x];
        savedDifferences += saved->Pixel(x, y) != was;
        const bool inBand = x < 8 + 8 + 33 * 8 && y < 8 + 8 + 16;
        (inBand ? messageDifferences : otherDifferences) += Shown(x, y) != was;
      }
    }
    EXPECT_EQ(savedDifferences, 0) << name << ": the message is not in the screenshot";
    EXPECT_GT(messageDifferences, 1000) << name << ": no message over the picture";
    EXPECT_EQ(otherDifferences, 0) << name;
  }
  EXPECT_EQ(input.calls, std::vector<std::string>{});

  while (SdlHostProbe::Title(*host) != "Glimmerhunter" &&
         std::chrono::steady_clock::now() - pressedAt < std::chrono::seconds(5)) {
    host->PumpEvents(input);
    host->Sleep(0.01);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pressedAt).count();
  EXPECT_EQ(SdlHostProbe::Title(*host), "Glimmerhunter");
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 3.0);
  host->PumpEvents(input);
  int left = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      left += Shown(x, y) != before[static_cast<std::size_t>(y) * 640 + x];
    }
  }
  EXPECT_EQ(left, 0) << "the message is gone with the title's";
}

// What pauses the emulated PC and what ends that.
struct PauseCase {
  // Printed with a failed check to tell the cases apart.
  const char* what;
  SDL_Event pause;
  SDL_Event resume;
};

// The Pause key is a toggle, so the same event starts and ends its pause. The test with
// pauseWhenInactive off tells this case from the others by its event type.
const PauseCase kPauseCases[] = {
    {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
     WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
    {"minimised", WindowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowEvent(SDL_WINDOWEVENT_RESTORED)},
    {"Pause key", KeyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE),
     KeyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE)},
};

TEST_F(SdlHostTest, APauseHoldsTheClockTheSoundAndTheKeysUntilItEnds) {
  using namespace std::chrono;
  ASSERT_GT(host->AudioRate(), 0);
  for (const PauseCase& c : kPauseCases) {
    std::vector<std::int16_t> silence(2 * 24000, 0);
    host->QueueAudio(silence.data(), 24000);

    // While the host waits in PumpEvents, another thread looks and then ends the pause.
    std::string titleWhilePaused;
    std::size_t queuedAtStart = 0, queuedLater = 0;
    std::thread other([&] {
      std::this_thread::sleep_for(milliseconds(100));
      titleWhilePaused = SdlHostProbe::Title(*host);
      queuedAtStart = host->QueuedAudioFrames();
      std::this_thread::sleep_for(milliseconds(200));
      queuedLater = host->QueuedAudioFrames();
      Push(KeyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE)); // the stopped PC takes no keys
      Push(TextInput("x"));
      Push(c.resume);
    });
    RecordingInput input;
    Push(c.pause);
    const double clockBefore = host->MonotonicSeconds();
    const auto wallBefore = steady_clock::now();
    host->PumpEvents(input);
    const double waited = duration<double>(steady_clock::now() - wallBefore).count();
    const double clockPassed = host->MonotonicSeconds() - clockBefore;
    other.join();

    EXPECT_GE(waited, 0.3) << c.what;
    EXPECT_LT(clockPassed, 0.1) << c.what;
    EXPECT_EQ(titleWhilePaused, "Glimmerhunter - paused") << c.what;
    EXPECT_EQ(SdlHostProbe::Title(*host), "Glimmerhunter") << c.what;
    EXPECT_GT(queuedAtStart, 0u) << c.what;
    EXPECT_EQ(queuedLater, queuedAtStart) << c.what << ": the sound went on";
    EXPECT_EQ(input.calls, std::vector<std::string>{}) << c.what;

    // Running again: the clock and the sound go on, keys come through.
    const double resumedAt = host->MonotonicSeconds();
    host->Sleep(0.1);
    EXPECT_GT(host->MonotonicSeconds() - resumedAt, 0.09) << c.what;
    EXPECT_LT(host->QueuedAudioFrames(), queuedLater) << c.what;
    Push(KeyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE));
    host->PumpEvents(input);
    EXPECT_EQ(input.calls, std::vector<std::string>{"key 72"}) << c.what;
  }
}

TEST_F(SdlHostTest, AWaitForAHeldBestScoreHoldsTheClockAndTheSoundAndSaysWhyOverThePicture) {
  using namespace std::chrono;
  Machine machine(*host, MachineOptions{0.0, ""});
  Vga& vga = machine.vga();
  vga.SetMode(VideoMode::Graphics640x480);
  for (int row = 1; row <= 30; ++row) {
    for (int column = 1; column <= 80; ++column) {
      vga.DrawCell(row, column, kFullBlock, 15);
    }
  }
  const std::uint32_t white = Packed(StandardColour(15));
  ServiceUntilShown(machine, 639, 479, white);

  // Score.Dat held by another program for good, its patience short for the test.
  test::ScratchDirectory scratch;
  test::WriteBytes("Score.Dat", "57,\"Ann\"\r\n");
  test::FaultyFileCalls calls;
  calls.heldFiles = {"Score.Dat"};
  HeldFiles& held = HostHeldFiles();
  held.SetPatience({0.05, 0.1, 0.5});
  held.Watch("Score.Dat", "57,\"Ann\"\r\n", false, calls);
  std::vector<std::int16_t> silence(2 * 24000, 0);
  host->QueueAudio(silence.data(), 24000);

  // While the save waits, another thread looks.
  std::string titleWhileWaiting;
  std::size_t queuedAtStart = 0, queuedLater = 0;
  std::thread other([&] {
    std::this_thread::sleep_for(milliseconds(100));
    titleWhileWaiting = SdlHostProbe::Title(*host);
    queuedAtStart = host->QueuedAudioFrames();
    std::this_thread::sleep_for(milliseconds(200));
    queuedLater = host->QueuedAudioFrames();
  });
  const double clockBefore = host->MonotonicSeconds();
  const auto wallBefore = steady_clock::now();
  FileFailure failure;
  const bool saved = WriteFileSafely("Score.Dat", "99,\"Bob\"\r\n", failure,
                                     {.requireWritable = false}, calls, held);
  const double waited = duration<double>(steady_clock::now() - wallBefore).count();
  const double clockPassed = host->MonotonicSeconds() - clockBefore;
  other.join();
  held.Unwatch();
  held.SetPatience(kLongPatience);

  EXPECT_TRUE(saved) << failure.message;
  EXPECT_EQ(test::ReadBytes("Score.Dat.pending"), "99,\"Bob\"\r\n");
  EXPECT_GE(waited, 0.45);
  EXPECT_LT(clockPassed, 0.05) << "the emulated PC stands still while the file is waited for";
  EXPECT_EQ(titleWhileWaiting, "Glimmerhunter - Saving... Score.Dat is in use by another program");
  EXPECT_GT(queuedAtStart, 0u);
  EXPECT_EQ(queuedLater, queuedAtStart) << "the sound stands still too";
  EXPECT_EQ(SdlHostProbe::Title(*host),
            "Glimmerhunter - Score.Dat is in use: the best score is kept in Score.Dat.pending");
  // Said over the picture: the band of 64 characters in its top-left corner.
  int inBand = 0, outside = 0;
  for (int y = 0; y < 480; y += 2) {
    for (int x = 0; x < 640; x += 2) {
      const bool band = x >= 8 && x < 8 + 8 + 64 * 8 && y >= 8 && y < 8 + 8 + 16;
      (band ? inBand : outside) += Shown(x, y) != white;
    }
  }
  EXPECT_GT(inBand, 1000);
  EXPECT_EQ(outside, 0);
  // Going on: the clock runs again.
  const double resumedAt = host->MonotonicSeconds();
  host->Sleep(0.1);
  EXPECT_GT(host->MonotonicSeconds() - resumedAt, 0.09);
}

// F1 shows the help over the picture, which stays as it was around it, and holds the game
// (its clock and its keys) until any key but a modifier alone: that key and the text it types
// go nowhere. A pause of the Pause key's own outlasts the help.
TEST_F(SdlHostTest, F1HoldsTheGameUnderTheHelpUntilAnyKeyWhichGoesNowhere) {
  using namespace std::chrono;
  host.reset();
  SdlHostOptions options;
  options.helpFolders = {"/home/ann/.local/share/glimmerhunter/replays",
                         "/home/ann/Pictures/Glimmerhunter"};
  host = OpenHost("dummy", "dummy", failure, options);
  ASSERT_NE(host, nullptr) << failure;
  std::array<Rgb, 256> palette{};
  palette[1] = Rgb{200, 40, 40};
  std::vector<std::uint8_t> pixels(640 * 480, 1);
  host->Present(FrameView{640, 480, pixels.data(), &palette});
  // Where the panel lies: its top-left corner is padding, a quarter of the picture's light.
  SDL_Surface* drawn = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_XRGB8888);
  const SDL_Rect band = DrawHelp(*drawn, PictureBox{0, 0, 640, 480}, options.helpFolders);
  SDL_FreeSurface(drawn);
  ASSERT_GT(band.w, 0);
  EXPECT_EQ(Shown(band.x, band.y), 0xC82828u);

  for (const bool pausedBefore : {false, true}) {
    SCOPED_TRACE(pausedBefore ? "paused by the Pause key before" : "running");
    RecordingInput input;
    if (pausedBefore) {
      Push(KeyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE));
    }
    std::string titleWithHelp, titleAfter;
    std::optional<std::uint32_t> panelCorner, outside, afterShift, afterKey;
    std::thread other([&] {
      std::this_thread::sleep_for(milliseconds(150));
      titleWithHelp = SdlHostProbe::Title(*host);
      panelCorner = Shown(band.x, band.y);
      outside = Shown(band.x - 1, band.y - 1);
      Push(KeyDown(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT)); // a modifier alone
      std::this_thread::sleep_for(milliseconds(150));
      afterShift = Shown(band.x, band.y);
      Push(KeyDown(SDL_SCANCODE_X, SDLK_x, KMOD_NONE));
      Push(TextInput("x"));
      if (pausedBefore) {
        // The help has gone; the Pause key's pause holds on until Pause ends it.
        std::this_thread::sleep_for(milliseconds(150));
        titleAfter = SdlHostProbe::Title(*host);
        afterKey = Shown(band.x, band.y);
        Push(KeyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE));
      }
    });
    Push(KeyDown(SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE));
    const double clockBefore = host->MonotonicSeconds();
    host->PumpEvents(input);
    const double clockPassed = host->MonotonicSeconds() - clockBefore;
    other.join();

    EXPECT_EQ(titleWithHelp, "Glimmerhunter - paused");
    EXPECT_EQ(panelCorner, 0x320A0Au) << "no help over the picture";
    EXPECT_EQ(outside, 0xC82828u) << "the picture around the help changed";
    EXPECT_EQ(afterShift, 0x320A0Au) << "Shift alone closed the help";
    EXPECT_LT(clockPassed, 0.1) << "the game's clock ran on under the help";
    EXPECT_EQ(input.calls, std::vector<std::string>{}) << "a key reached the game";
    EXPECT_EQ(Shown(band.x, band.y), 0xC82828u) << "the help is still there";
    if (pausedBefore) {
      EXPECT_EQ(titleAfter, "Glimmerhunter - paused");
      EXPECT_EQ(afterKey, 0xC82828u) << "the help stayed";
    }
    EXPECT_EQ(SdlHostProbe::Title(*host), "Glimmerhunter");
    Push(KeyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE));
    host->PumpEvents(input);
    EXPECT_EQ(input.calls, std::vector<std::string>{"key 72"});
  }
}

TEST_F(SdlHostTest, WithPauseWhenInactiveOffOnlyThePauseKeyPauses) {
  host.reset();
  SdlHostOptions options;
  options.pauseWhenInactive = false;
  host = OpenHost("dummy", "dummy", failure, options);
  ASSERT_NE(host, nullptr) << failure;
  RecordingInput input;
  for (const PauseCase& c : kPauseCases) {
    if (c.pause.type == SDL_KEYDOWN) {
      continue;
    }
    Push(c.pause);
    const double before = host->MonotonicSeconds();
    host->PumpEvents(input); // returns at once
    host->Sleep(0.05);
    EXPECT_GT(host->MonotonicSeconds() - before, 0.04) << c.what;
    EXPECT_EQ(SdlHostProbe::Title(*host), "Glimmerhunter") << c.what;
    Push(c.resume);
    host->PumpEvents(input);
  }
  EXPECT_EQ(input.calls, std::vector<std::string>{});
}

TEST_F(SdlHostTest, ALaterFrameRedrawsTheRowsThatChangedAndKeepsTheRest) {
  Machine machine(*host, MachineOptions{0.0, ""});
  Vga& vga = machine.vga();
  const std::uint32_t white = Packed(StandardColour(15));
  const std::uint32_t yellow = Packed(StandardColour(14));
  vga.SetMode(VideoMode::Graphics640x480);
  vga.DrawCell(2, 3, kFullBlock, 15); // pixels 16-23 x 16-31
  ServiceUntilShown(machine, 16, 16, white);
  // Rows 304-319 share nothing with the first cell's 16-31, so a redraw of the changed rows has no
  // reason to touch that cell.
  vga.DrawCell(20, 50, kFullBlock, 14); // pixels 392-399 x 304-319
  ServiceUntilShown(machine, 392, 304, yellow);
  EXPECT_EQ(Shown(399, 319), yellow);
  EXPECT_EQ(Shown(400, 304), kBlack);
  EXPECT_EQ(Shown(392, 320), kBlack);
  EXPECT_EQ(Shown(23, 31), white) << "rows that did not change stay as they were";
  // A space has no lit pixels, so drawing it clears the cell to black.
  vga.DrawCell(2, 3, ' ', 15);
  ServiceUntilShown(machine, 16, 16, kBlack);
  EXPECT_EQ(Shown(23, 31), kBlack);
  EXPECT_EQ(Shown(392, 304), yellow);
}

// Everything the window shows, row by row.
std::vector<std::uint32_t> WindowPicture(const SdlHost& host) {
  std::vector<std::uint32_t> shown;
  for (int y = 0; y < SdlHostProbe::Height(host); ++y) {
    for (int x = 0; x < SdlHostProbe::Width(host); ++x) {
      shown.push_back(Packed(SdlHostProbe::PixelShown(host, x, y).value_or(Rgb{1, 2, 3})));
    }
  }
  return shown;
}

TEST(SdlHostScaled, AtEveryScaleTheChangedRowsDrawnAloneGiveTheWholeRedrawsPicture) {
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                     static_cast<std::uint8_t>(i * 7)};
  }
  struct Size {
    int width, height;
  };
  const Size windows[] = {{640, 480},  {1000, 500}, {1300, 980}, {800, 1000},
                          {1279, 959}, {400, 300},  {1280, 960}};
  // The pixels of each frame size, kept while the host may draw from them (on an expose or
  // a resize), as the emulated display keeps its own.
  std::vector<std::uint8_t> large(640 * 480), small(320 * 200);
  for (ScalingMode scaling : {ScalingMode::Sharp, ScalingMode::Nearest, ScalingMode::Integer}) {
    SdlHostOptions options;
    options.scaling = scaling;
    std::string failure;
    auto host = OpenHost("dummy", "dummy", failure, options);
    ASSERT_NE(host, nullptr) << failure;
    RecordingInput input;
    for (const Size window : windows) {
      SdlHostProbe::Resize(*host, window.width, window.height);
      host->PumpEvents(input);
      for (const Size frame : {Size{640, 480}, Size{320, 200}}) {
        SCOPED_TRACE(testing::Message()
                     << window.width << " x " << window.height << ", frame " << frame.width << " x "
                     << frame.height << ", scaling " << static_cast<int>(scaling));
        std::vector<std::uint8_t>& pixels = frame.width == 640 ? large : small;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
          pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
        }
        host->Present(FrameView{frame.width, frame.height, pixels.data(), &palette});
        // A text row changes, then a single pixel row (the smallest change there is), then
        // rows at both ends.
        for (auto [first, last] : {std::pair{17, 32}, std::pair{101, 101},
                                   std::pair{0, frame.height - 1}, std::pair{1, 2}}) {
          for (int y = first; y <= last; y += y == first ? std::max(1, last - first) : 1) {
            for (int x = 3; x < frame.width; x += 5) {
              pixels[static_cast<std::size_t>(y * frame.width + x)] ^= 0x5A;
            }
          }
          // Named as the rows changed, as the emulated display names them.
          host->Present(
              FrameView{frame.width, frame.height, pixels.data(), &palette, first, last + 1});
          const auto drawnByRows = WindowPicture(*host);
          Push(WindowEvent(SDL_WINDOWEVENT_EXPOSED)); // the whole window drawn again
          host->PumpEvents(input);
          ASSERT_TRUE(WindowPicture(*host) == drawnByRows) << "rows " << first << "-" << last;
        }
      }
    }
  }
}

TEST_F(SdlHostTest, StoppedAudioReleasesTheDeviceAndTheNextQueueStartsItAgain) {
  ASSERT_GT(host->AudioRate(), 0);
  std::vector<std::int16_t> tone(2 * 4800);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // A square wave of 96 samples, which is 48 frames: 24 high, then 24 low. Both samples of a
    // frame are equal, as 48 is even.
    tone[i] = static_cast<std::int16_t>(i % 96 < 48 ? 4000 : -4000);
  }
  host->QueueAudio(tone.data(), 4800);
  EXPECT_GT(host->QueuedAudioFrames(), 0u);
  host->StopAudio();
  EXPECT_EQ(host->QueuedAudioFrames(), 0u) << "closed, with its queue dropped";
  EXPECT_GT(host->AudioRate(), 0) << "the rate it opens at again";
  // No call to start the device again is needed: queueing does it.
  host->QueueAudio(tone.data(), 4800);
  const std::size_t queued = host->QueuedAudioFrames();
  EXPECT_GT(queued, 0u);
  for (int i = 0; i < 500 && host->QueuedAudioFrames() == queued; ++i) {
    host->Sleep(0.01);
  }
  EXPECT_LT(host->QueuedAudioFrames(), queued) << "playing again";
}

TEST_F(SdlHostTest, WaitingForAnEventEndsWhenOneIsQueuedAndLeavesItQueued) {
  RecordingInput input;
  host->PumpEvents(input);
  const double before = host->MonotonicSeconds();
  EXPECT_FALSE(host->WaitForEvent(0.02));
  EXPECT_GE(host->MonotonicSeconds() - before, 0.005) << "time passed";
  PushKey(SDL_SCANCODE_F6, SDLK_F6, KMOD_NONE);
  const double pushed = host->MonotonicSeconds();
  EXPECT_TRUE(host->WaitForEvent(5.0));
  EXPECT_LT(host->MonotonicSeconds() - pushed, 0.5) << "no waiting with an event queued";
  EXPECT_TRUE(host->WaitForEvent(0.0));
  host->PumpEvents(input);
  EXPECT_EQ(input.calls, (std::vector<std::string>{"key 64"}));
  EXPECT_FALSE(host->WaitForEvent(0.0));
}

} // namespace
} // namespace gh
