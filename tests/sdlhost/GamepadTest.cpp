// Game controllers: buttons and stick as PC keys, the window's buttons, plugging in, a game.
// SPDX-License-Identifier: MIT
#include "host/sdl/Gamepad.h"
#include "host/WindowKeyTable.h"
#include "host/sdl/gamepadwatch/GamepadWatch.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "HostEvents.h"
#include "SdlHostProbe.h"
#include "game/Program.h"
#include "host/Host.h"
#include "host/sdl/SdlHost.h"
#include "host/sdl/SdlHostOptions.h"
#include "host/sdl/WindowKeys.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

// The mapping is a plain function, so it is checked without a host or a controller. The numbers
// are PC keyboard scan codes: 0x48, 0x50, 0x4B and 0x4D are the arrows, 0x1C is Enter and 0x01 is
// Escape. An empty result means the game gets no key from that button; Back and guide are among
// those because they work the window instead, which the next test checks.
TEST(PadButtonScanCode, DpadIsArrowsAAndStartEnterBEscape) {
  const std::pair<SDL_GameControllerButton, std::optional<std::uint8_t>> cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x48},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x50},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4B},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x4D},
      {SDL_CONTROLLER_BUTTON_A, 0x1C},
      {SDL_CONTROLLER_BUTTON_START, 0x1C},
      {SDL_CONTROLLER_BUTTON_B, 0x01},
      {SDL_CONTROLLER_BUTTON_BACK, std::nullopt},
      {SDL_CONTROLLER_BUTTON_X, std::nullopt},
      {SDL_CONTROLLER_BUTTON_Y, std::nullopt},
      {SDL_CONTROLLER_BUTTON_GUIDE, std::nullopt},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, std::nullopt},
  };
  for (const auto& [button, expected] : cases) {
    // The rows share one line of code, so the button's name is what tells which of them failed.
    EXPECT_EQ(PadButtonScanCode(button), expected) << SDL_GameControllerGetStringForButton(button);
  }
}

// The buttons that work the window: guide pauses and resumes, share takes a screenshot, Back
// shows the help, and Start resumes a paused game (otherwise it is Enter, as before).
TEST(PadWindowKey, GuidePausesShareTakesAScreenshotBackShowsTheHelpStartResumes) {
  // Each row holds the button, whether the game is paused, and the window key expected. Start is
  // there in both states because its meaning turns on the pause: paused it resumes, otherwise the
  // result is empty and PadButtonScanCode's Enter applies.
  const std::tuple<SDL_GameControllerButton, bool, std::optional<WindowKey>> cases[] = {
      {SDL_CONTROLLER_BUTTON_GUIDE, false, WindowKey::TogglePause},
      {SDL_CONTROLLER_BUTTON_GUIDE, true, WindowKey::TogglePause},
      {SDL_CONTROLLER_BUTTON_MISC1, false, WindowKey::Screenshot},
      {SDL_CONTROLLER_BUTTON_START, true, WindowKey::TogglePause},
      {SDL_CONTROLLER_BUTTON_START, false, std::nullopt},
      {SDL_CONTROLLER_BUTTON_A, true, std::nullopt},
      {SDL_CONTROLLER_BUTTON_BACK, false, WindowKey::ShowHelp},
      {SDL_CONTROLLER_BUTTON_B, false, std::nullopt},
  };
  for (const auto& [button, paused, expected] : cases) {
    EXPECT_EQ(PadWindowKey(button, paused), expected)
        << SDL_GameControllerGetStringForButton(button) << (paused ? " paused" : "");
  }
}

// Start held for a second pauses, once for each press; let go sooner, it was only Enter.
TEST(Gamepads, StartHeldForASecondCountsOncePerPress) {
  Gamepads pads;
  // The times are handed in, so a second's hold is tested without waiting for one. The start lies
  // an hour past the clock's zero, so it cannot be mistaken for a time point that was never set.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  SDL_Event down{};
  down.type = SDL_CONTROLLERBUTTONDOWN;
  down.cbutton.button = SDL_CONTROLLER_BUTTON_START;
  SDL_Event up = down;
  up.type = SDL_CONTROLLERBUTTONUP;
  using std::chrono::milliseconds;
  // Enter is given at the press itself, before anyone can know whether the button will be held.
  EXPECT_EQ(pads.KeyFor(down, t0), std::uint8_t{0x1C});
  // The time left is counted from the press: 1000 ms less the 400 already gone is 600.
  EXPECT_EQ(pads.TimeToStartHold(t0 + milliseconds(400)), milliseconds(600));
  // The limit belongs to the hold: 999 ms is still too short, 1000 ms is enough.
  EXPECT_FALSE(pads.StartHeldLongEnough(t0 + milliseconds(999)));
  EXPECT_TRUE(pads.StartHeldLongEnough(t0 + milliseconds(1000)));
  // The answer of true above used this press up. Though the button is still down at 3000 ms, it
  // does not count again, and there is no further moment to wait for.
  EXPECT_FALSE(pads.StartHeldLongEnough(t0 + milliseconds(3000))) << "once a press";
  EXPECT_EQ(pads.TimeToStartHold(t0 + milliseconds(3000)), std::nullopt);
  // The release ends the first press, so that the next one is measured afresh.
  pads.KeyFor(up, t0 + milliseconds(3100));

  pads.KeyFor(down, t0 + milliseconds(4000));
  pads.KeyFor(up, t0 + milliseconds(4500));
  // The question comes 2000 ms after the second press, but the button was down for only 500 of
  // them. A release must therefore cancel the hold, not merely leave it to be timed from the
  // press.
  EXPECT_FALSE(pads.StartHeldLongEnough(t0 + milliseconds(6000))) << "let go too soon";
}

// A key is due only when the stick's direction changes to a new one. Staying in a direction or
// coming back to the centre gives nothing, and of two axes pushed at once the one further out
// decides.
TEST(StickKeys, APressForEachNewDirectionOutsideTheDeadZone) {
  constexpr auto X = SDL_CONTROLLER_AXIS_LEFTX;
  constexpr auto Y = SDL_CONTROLLER_AXIS_LEFTY;
  struct Step {
    SDL_GameControllerAxis axis;
    int value;
    std::optional<std::uint8_t> pressed;
    const char* what;
  };
  // The order of the rows matters, as each starts from the position the earlier ones left. With X
  // at 32767, Y at -20000 changes nothing, but Y at -32768 is one further out and turns the
  // direction to up. Later Y rests at 30000, so X at -32768 outweighs it and gives left. The first
  // two rows show that kDeadZone itself already lies outside the zone.
  const Step steps[] = {
      {X, StickKeys::kDeadZone - 1, std::nullopt, "inside the dead zone"},
      {X, StickKeys::kDeadZone, 0x4D, "right"},
      {X, 32767, std::nullopt, "further right: held"},
      {Y, -20000, std::nullopt, "up, but less than right"},
      {Y, -32768, 0x48, "up more than right"},
      {X, 0, std::nullopt, "still up"},
      {Y, 0, std::nullopt, "back to the centre"},
      {Y, 30000, 0x50, "down"},
      {Y, 0, std::nullopt, "centre"},
      {Y, 30000, 0x50, "down again"},
      {X, -32768, 0x4B, "left beats down at full"},
      {SDL_CONTROLLER_AXIS_RIGHTX, 32767, std::nullopt, "the right stick steers nothing"},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, std::nullopt, "nor the triggers"},
  };
  StickKeys stick;
  for (const Step& step : steps) {
    EXPECT_EQ(stick.Move(step.axis, step.value), step.pressed) << step.what;
  }
}

// A controller that exists only in SDL, which the host finds as if it had been plugged in.
class VirtualPad {
public:
  // SDL's joystick support must be running by now, so the tests open the host first. If attaching
  // or opening fails, joystick_ stays null; the tests assert plugged() before they touch a button.
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // As many axes and buttons as SDL's controller layout has, so that the enum values can serve
    // directly as indices in SetButton and SetAxis.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "virtual pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ >= 0) {
      joystick_ = SDL_JoystickOpen(index_);
    }
  }
  ~VirtualPad() { Unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool plugged() const { return joystick_ != nullptr; }
  // The joystick is closed before its device is taken away. Clearing the pointer makes a second
  // call do nothing, which matters when a test has unplugged the pad itself and the destructor
  // calls this again.
  void Unplug() {
    if (joystick_ != nullptr) {
      SDL_JoystickClose(joystick_);
      SDL_JoystickDetachVirtual(index_);
      joystick_ = nullptr;
    }
  }
  // Positions as the buttons' and axes' numbers in a game controller's layout.
  void SetButton(SDL_GameControllerButton button, bool down) {
    // SDL takes the new state over at its next joystick update, not here. A press and a release
    // with no pump between them would leave no trace, so the tests pump the host after each
    // change.
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
  }
  // The value must fit a signed 16-bit number, -32768 to 32767, or the cast changes it.
  void SetAxis(SDL_GameControllerAxis axis, int value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(value));
  }

private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// With SDL's controller support started at once: the virtual pads exist only inside it.
std::unique_ptr<SdlHost> OpenDummyHost(std::string& failure, SdlHostOptions options = {}) {
  // Set before the host opens, because SDL picks its drivers when video and sound start. The last
  // argument replaces a value already in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // This overrides whatever the caller chose; options is a copy, so the caller's own stays as it
  // was.
  options.gamepadsWhenPlugged = false;
  return SdlHost::Open(failure, options);
}

// The keyboard's buffer entries, emptied.
std::vector<std::pair<int, int>> TakeAll(Keyboard& keyboard) {
  // Each pair is character and scan code, so Enter reads {13, 0x1C}. The buffer is empty
  // afterwards, and the next check sees only what came later.
  std::vector<std::pair<int, int>> keys;
  while (auto key = keyboard.Take()) {
    keys.emplace_back(key->character, key->scanCode);
  }
  return keys;
}

// The kernel's key bitmaps as sysfs shows them: 64-bit words in hexadecimal, the highest
// first, leading zero words left out.
TEST(HasControllerButtons, JoystickPadAndWheelButtonsButNotKeyboardsOrMice) {
  // Positions count from the last word, which holds bits 0 to 63. In the pad's row four words
  // follow the first, so that one starts at bit 256, and its lowest set bit, 48, is key code 304.
  // The mouse's lowest is bit 16 of the same word, code 272, which is why the word's place alone
  // cannot decide. The wheel has five words behind, giving 320 + 16 = 336.
  const struct {
    const char* capabilities;
    bool controller;
    const char* what;
  } cases[] = {
      {"7cdb000000000000 0 0 0 0\n", true, "a pad: A, B, X, Y, shoulders, Start, Select"},
      {"ffff00000000 0 0 0 0\n", true, "a flight stick: trigger and its buttons"},
      {"30000 0 0 0 0 0\n", true, "a wheel: its gear buttons"},
      {"1f0000 0 0 0 0\n", false, "a mouse: its buttons sit just below a joystick's"},
      {"402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n", false, "a keyboard"},
      {"0\n", false, "a power button's device with none"},
      {"", false, "nothing read"},
      {"zz 7cdb000000000000 0 0 0 0", true, "junk in front of the highest word"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasControllerButtons(c.capabilities), c.controller) << c.what;
  }
}

// A scratch stand-in for the system's input devices: a device folder and their descriptions.
class FakeInputDevices {
public:
  // Both folders exist before a watch is made on them, even while no device is plugged in.
  FakeInputDevices() {
    std::filesystem::create_directories(places_.devices);
    std::filesystem::create_directories(places_.descriptions);
  }
  const InputDevicePlaces& places() const { return places_; }
  // A device with these key capabilities is plugged in: described, then its node made.
  void Plug(const std::string& name, const std::string& keyCapabilities) {
    const auto capabilities = places_.descriptions / name / "device" / "capabilities";
    std::filesystem::create_directories(capabilities);
    WriteBytes(capabilities / "key", keyCapabilities);
    // The node comes last: whoever notices it must already find the capabilities to read. The
    // other way round, a pad could be looked at while its description was still absent.
    WriteBytes(places_.devices / name, "");
  }

private:
  // Must stay declared before places_, whose paths are built from this folder; members are
  // initialised in the order of their declaration.
  ScratchDirectory folder_{std::filesystem::temp_directory_path(), ScratchDirectory::Enter::No};
  InputDevicePlaces places_{folder_.path() / "dev", folder_.path() / "sys"};
};

// The watch is asked again and again, and each answer concerns what has turned up by then. A pad
// present before the watch was made has to be found by the first question, without any change in
// the folder.
TEST(GamepadWatch, TellsOfAControllerThereAtTheStartOrPluggedInLaterButNotOfOtherDevices) {
  {
    FakeInputDevices devices;
    devices.Plug("event0", "7cdb000000000000 0 0 0 0\n");
    GamepadWatch watch(devices.places());
    EXPECT_TRUE(watch.ControllerCame()) << "plugged in before the start";
  }
  FakeInputDevices devices;
  devices.Plug("event0", "402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n");
  GamepadWatch watch(devices.places());
  EXPECT_FALSE(watch.ControllerCame()) << "only a keyboard";
  devices.Plug("event1", "1f0000 0 0 0 0\n");
  EXPECT_FALSE(watch.ControllerCame()) << "a mouse plugged in";
  // The keyboard and the mouse are still there; asking once more must not turn them into news.
  EXPECT_FALSE(watch.ControllerCame()) << "nothing new";
  devices.Plug("event2", "7cdb000000000000 0 0 0 0\n");
  EXPECT_TRUE(watch.ControllerCame()) << "a pad plugged in";
}

// Without a controller the host leaves SDL's controller support off; the first one plugged
// in starts it, and the controller works at once.
TEST(GamepadInput, ControllerSupportStartsWithTheFirstControllerPluggedIn) {
  // A mouse is there from the start, so the host has a device to look at and must still decide
  // against starting controller support.
  FakeInputDevices devices;
  devices.Plug("event0", "1f0000 0 0 0 0\n");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlHostOptions options;
  // The host looks in the scratch folders instead of the system's, so a real controller on the
  // machine running the test cannot start the support early. OpenDummyHost is not used here
  // because it turns off the very behaviour under test.
  options.inputDevices = devices.places();
  std::string failure;
  auto host = SdlHost::Open(failure, options);
  ASSERT_NE(host, nullptr) << failure;
  Keyboard keyboard;
  host->PumpEvents(keyboard);
  // Both ways the host deals with events are gone through, and neither may start the support.
  host->WaitForEvent(0.01);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "started with no controller";

  // This entry merely announces a controller; it has no buttons to press. The virtual pad below
  // supplies those, and can be attached only once the pump has started SDL's support.
  devices.Plug("event1", "7cdb000000000000 0 0 0 0\n");
  host->PumpEvents(keyboard);
  ASSERT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "not started by a pad";
  VirtualPad pad;
  ASSERT_TRUE(pad.plugged()) << SDL_GetError();
  host->PumpEvents(keyboard); // the host opens it
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  host->PumpEvents(keyboard);
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, false);
  host->PumpEvents(keyboard);
  // One entry for a press and a release: letting go adds nothing to the buffer.
  EXPECT_EQ(TakeAll(keyboard), (std::vector<std::pair<int, int>>{{13, 0x1C}}));
}

// The pad is compared with what real key events leave in the buffer, so characters as well as scan
// codes have to agree.
TEST(GamepadInput, ButtonsAndStickGiveTheKeyboardsCodesWhilePluggedInAndInFocus) {
  std::string failure;
  // Without the pause in the background, to see that the controller is ignored there.
  SdlHostOptions options;
  options.pauseWhenInactive = false;
  auto host = OpenDummyHost(failure, options);
  ASSERT_NE(host, nullptr) << failure;

  // What the keyboard gives for the keys the controller stands in for.
  for (auto [scancode, sym] : {std::pair{SDL_SCANCODE_UP, SDLK_UP},
                               {SDL_SCANCODE_DOWN, SDLK_DOWN},
                               {SDL_SCANCODE_LEFT, SDLK_LEFT},
                               {SDL_SCANCODE_RIGHT, SDLK_RIGHT},
                               {SDL_SCANCODE_RETURN, SDLK_RETURN},
                               {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}}) {
    Push(KeyDown(scancode, sym, KMOD_NONE));
  }
  Keyboard keyboard;
  host->PumpEvents(keyboard);
  // The order is up, down, left, right, Enter, Escape. The expected list below relies on it:
  // entries 0 to 3 are the arrows and entry 4 is Enter.
  const auto fromKeys = TakeAll(keyboard);
  ASSERT_EQ(fromKeys.size(), 6u);

  // The second round shows that a controller plugged in after another was removed is opened and
  // works just the same.
  for (int plugging = 0; plugging < 2; ++plugging) {
    VirtualPad pad;
    ASSERT_TRUE(pad.plugged()) << SDL_GetError();
    host->PumpEvents(keyboard); // the host opens the new controller
    // A move is either a button or a stick position; when button is set, axis and value are not
    // looked at.
    struct Move {
      std::optional<SDL_GameControllerButton> button;
      SDL_GameControllerAxis axis;
      int value;
    };
    const Move moves[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, {}, 0},   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {}, 0},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {}, 0}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {}, 0},
        {SDL_CONTROLLER_BUTTON_A, {}, 0},         {SDL_CONTROLLER_BUTTON_B, {}, 0},
        {{}, SDL_CONTROLLER_AXIS_LEFTY, -32768},  {{}, SDL_CONTROLLER_AXIS_LEFTY, 32767},
        {{}, SDL_CONTROLLER_AXIS_LEFTX, -32768},  {{}, SDL_CONTROLLER_AXIS_LEFTX, 32767},
        {SDL_CONTROLLER_BUTTON_START, {}, 0},     {SDL_CONTROLLER_BUTTON_X, {}, 0},
    };
    for (const Move& move : moves) {
      if (move.button) {
        pad.SetButton(*move.button, true);
        host->PumpEvents(keyboard);
        pad.SetButton(*move.button, false);
      } else {
        // The stick is centred and pumped before each push. Otherwise the axis pushed before could
        // outweigh the new one, or the direction would count as held and give no key.
        pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 0);
        pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
        host->PumpEvents(keyboard);
        pad.SetAxis(move.axis, move.value);
      }
      host->PumpEvents(keyboard);
    }
    // Twelve moves make eleven entries: six from the buttons, four from the stick and one from
    // Start. X is pressed last and adds none.
    auto expected = fromKeys; // up down left right A B
    expected.insert(expected.end(), fromKeys.begin(), fromKeys.begin() + 4); // the stick
    expected.push_back(fromKeys[4]);                                         // Start
    EXPECT_EQ(TakeAll(keyboard), expected) << "plugged in " << plugging + 1 << " times";

    // In the background the controller steers nothing.
    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    // The last push had left the stick at the right. Its return to the centre is taken in while
    // the window still has the focus.
    host->PumpEvents(keyboard);
    Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    host->PumpEvents(keyboard);
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    host->PumpEvents(keyboard);
    // Button and stick are let go before the focus returns, so nothing is held down when the host
    // begins to listen again.
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, false);
    pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    host->PumpEvents(keyboard);
    Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    host->PumpEvents(keyboard);
    EXPECT_TRUE(keyboard.Empty()) << "in the background";

    // Unplugged here and not left to the destructor, so that the host's pump sees the controller
    // go before the next round brings a new one.
    pad.Unplug();
    host->PumpEvents(keyboard);
  }
}

// Back shows the help as F1 does, holding the game until any button, which goes nowhere.
TEST(GamepadInput, BackShowsTheHelpAndHoldsTheGameUntilAnyButtonWhichGoesNowhere) {
  std::string failure;
  auto host = OpenDummyHost(failure);
  ASSERT_NE(host, nullptr) << failure;
  VirtualPad pad;
  ASSERT_TRUE(pad.plugged()) << SDL_GetError();
  Keyboard keyboard;
  host->PumpEvents(keyboard); // the host opens the new controller

  std::string titleWithHelp;
  // The pump below does not return while the help is shown, so another thread has to read the
  // title and press A. The 200 ms give the main thread time to get into the hold first.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    titleWithHelp = SdlHostProbe::Title(*host);
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  });
  pad.SetButton(SDL_CONTROLLER_BUTTON_BACK, true);
  host->PumpEvents(keyboard); // held until A is pressed
  // After the join the thread's write to titleWithHelp is complete and may be read here.
  other.join();
  EXPECT_EQ(titleWithHelp, "Glimmerhunter - paused");
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, false);
  pad.SetButton(SDL_CONTROLLER_BUTTON_BACK, false);
  host->PumpEvents(keyboard);
  EXPECT_EQ(SdlHostProbe::Title(*host), "Glimmerhunter");
  EXPECT_TRUE(keyboard.Empty()) << "Back or the A that closed the help reached the game";

  // The same button now reaches the game as Enter: only the press that closed the help was
  // swallowed.
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  host->PumpEvents(keyboard);
  EXPECT_EQ(TakeAll(keyboard), (std::vector<std::pair<int, int>>{{13, 0x1C}}));
}

// Runs the whole program on the dummy window with a virtual controller, whose buttons and
// stick a script works by what the screen shows, as a player would.
class PadPlayer : public Host {
public:
  PadPlayer(SdlHost& host, VirtualPad& pad) : host_(host), pad_(pad) {}
  // The machine is built with its host as an argument, so the player has to exist first and learns
  // of the machine afterwards. Until then Play() does nothing.
  void Attach(Machine& machine) { machine_ = &machine; }

  // The phases run forward only. Title may pass straight to Steer if the playfield shows up first,
  // which is why menuSeen is recorded on its own.
  enum class Phase { Title, Menu, Steer, GoingRight, GoingDown, Quitting };
  Phase phase = Phase::Title;
  bool menuSeen = false;
  std::vector<TextPosition> facePath; // where the face was, each time it moved

  // The script moves first, so the host's pump right after it already picks up the change.
  void PumpEvents(HostInput& input) override {
    Play();
    host_.PumpEvents(input);
  }
  void Present(const FrameView& frame) override { host_.Present(frame); }
  double MonotonicSeconds() override { return host_.MonotonicSeconds(); }
  void Sleep(double seconds) override { host_.Sleep(seconds); }
  WallTime LocalTime() override { return host_.LocalTime(); }
  void PlayAudio(const std::int16_t* frames, std::size_t count) override {
    host_.PlayAudio(frames, count);
  }
  std::optional<std::string> Environment(const std::string& name) override {
    return host_.Environment(name);
  }
  bool ConsoleIsTerminal() override { return false; }
  void WriteStandardOutput(std::string_view bytes) override { host_.WriteStandardOutput(bytes); }

private:
  using Clock = std::chrono::steady_clock;
  // The spacing of looks is also the shortest time a button stays down, since one look presses and
  // a later one releases. kPressEvery applies only to the repeated A presses on the way into the
  // game, and kGiveUpAfter covers the whole run from the player's construction.
  static constexpr auto kLookEvery = std::chrono::milliseconds(20);
  static constexpr auto kPressEvery = std::chrono::milliseconds(300);
  static constexpr auto kGiveUpAfter = std::chrono::seconds(20);

  // Runs at every pump but acts at most once in 20 ms. A look either releases the button pressed
  // before, or reads the screen and takes one step for the current phase.
  void Play() {
    const auto now = Clock::now();
    if (now - lastLook_ < kLookEvery || machine_ == nullptr) {
      return;
    }
    lastLook_ = now;
    // A game stuck in some phase would otherwise keep the run going without end; the phase's
    // number tells how far it got.
    if (now - start_ > kGiveUpAfter) {
      throw std::runtime_error("the game did not get past phase " +
                               std::to_string(static_cast<int>(phase)));
    }
    // The release takes a look of its own. Returning here lets the host see the button up before
    // the script can press it again.
    if (held_) {
      pad_.SetButton(*held_, false);
      held_.reset();
      return;
    }
    ScreenImage screen(machine_->vga());
    const bool menu = FindText(screen, "Start Game").has_value();
    const bool playfield = FindText(screen, "Score:").has_value();
    // The face is character 2, looked for only once the score shows the playfield, so the same
    // character on another screen is not taken for the player.
    const auto face = playfield ? FindText(screen, "\x02") : std::nullopt;
    // A face seen twice in the same place is noted once. The test later expects steps of one cell,
    // so looks must come often enough to catch every cell on the way.
    if (face && (facePath.empty() || !(facePath.back() == *face))) {
      facePath.push_back(*face);
    }
    switch (phase) {
    case Phase::Title:
    case Phase::Menu:
      menuSeen = menuSeen || menu;
      phase = menu ? Phase::Menu : phase;
      if (playfield && face) {
        phase = Phase::Steer;
      } else if (now - lastPress_ > kPressEvery) {
        Press(SDL_CONTROLLER_BUTTON_A); // any key on the title, then "Start Game"
      }
      break;
    case Phase::Steer:
      // The D-pad starts the way right and the stick the turn down, so one game exercises both.
      // turnedAt_ is where the leg began: from column 40, say, the turn comes at column 43 or
      // beyond.
      Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
      turnedAt_ = *face;
      phase = Phase::GoingRight;
      break;
    case Phase::GoingRight:
      if (face && face->column >= turnedAt_.column + 3) {
        pad_.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
        turnedAt_ = *face;
        phase = Phase::GoingDown;
      }
      break;
    case Phase::GoingDown:
      if (face && face->row >= turnedAt_.row + 3) {
        // The stick is centred before B, which stands for Escape, asks to leave.
        pad_.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
        Press(SDL_CONTROLLER_BUTTON_B);
        phase = Phase::Quitting;
      }
      break;
    case Phase::Quitting: break;
    }
  }

  void Press(SDL_GameControllerButton button) {
    // The button stays down after this returns; held_ has the next look let it go.
    pad_.SetButton(button, true);
    held_ = button;
    lastPress_ = Clock::now();
  }

  SdlHost& host_;
  VirtualPad& pad_;
  Machine* machine_ = nullptr;
  std::optional<SDL_GameControllerButton> held_;
  TextPosition turnedAt_;
  Clock::time_point start_ = Clock::now();
  // Both begin at the clock's zero, so the first look and the first press need not wait out their
  // intervals.
  Clock::time_point lastLook_{};
  Clock::time_point lastPress_{};
};

TEST(GamepadInput, APlayerStartsAGameWithASteersWithDpadAndStickAndLeavesWithB) {
  ScratchDirectory folder;
  CopyGameFolder(folder.path());
  std::string failure;
  auto host = OpenDummyHost(failure);
  ASSERT_NE(host, nullptr) << failure;
  VirtualPad pad;
  ASSERT_TRUE(pad.plugged()) << SDL_GetError();
  // The order is fixed: the player needs the host and the pad, the machine needs the player, and
  // Attach then closes the circle before the program runs.
  PadPlayer player(*host, pad);
  Machine machine(player, MachineOptions{100.0, ""}); // the real pace
  player.Attach(machine);

  EXPECT_EQ(RunProgram(machine), 0);
  EXPECT_TRUE(player.menuSeen);
  EXPECT_EQ(player.phase, PadPlayer::Phase::Quitting);
  // The face went right along its row, then down its column, one cell a move.
  const auto& path = player.facePath;
  // Seven places are the start, three cells to the right and three down, the least the script
  // steers before it presses B.
  ASSERT_GE(path.size(), 7u);
  // Ends as the index of the first place off the starting row. With four places in that row, the
  // start and three moves, turn is 4, the least accepted below.
  std::size_t turn = 1;
  while (turn < path.size() && path[turn].row == path[0].row) {
    EXPECT_EQ(path[turn].column, path[turn - 1].column + 1) << "move " << turn;
    ++turn;
  }
  EXPECT_GE(turn, 4u) << "moved right " << turn - 1 << " cells";
  // path[turn - 1] is the corner: from there the column must stay the same while the row grows by
  // one each time.
  for (std::size_t i = turn; i < path.size(); ++i) {
    EXPECT_EQ(path[i].column, path[turn - 1].column) << "move " << i;
    EXPECT_EQ(path[i].row, path[i - 1].row + 1) << "move " << i;
  }
  EXPECT_GE(path.size() - turn, 3u) << "moved down " << path.size() - turn << " cells";
}

} // namespace
} // namespace gh::test
