// The desktop host's implementation: window, events, keys, pause, drawing, sound and the clock.
// SPDX-License-Identifier: MIT
#include "host/sdl/SdlHost.h"
#include "host/WindowKeyTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <SDL.h>

#include "host/HeldFiles.h"
#include "host/SystemTime.h"
#include "host/sdl/DesktopWindow.h"
#include "host/sdl/Diagnostics.h"
#include "host/sdl/EventWait.h"
#include "host/sdl/Gamepad.h"
#include "host/sdl/Pause.h"
#include "host/sdl/SdlLibrary.h"
#include "host/sdl/SdlSound.h"
#include "host/sdl/SessionBus.h"
#include "host/sdl/WindowDrawing.h"
#include "host/sdl/WindowInput.h"
#include "host/sdl/WindowKeys.h"
#include "host/sdl/WindowPlacement.h"
#include "host/sdl/WindowScreenshot.h"
#include "host/sdl/gamepadwatch/GamepadWatch.h"

namespace gh {
namespace {

// The display a remembered window lay on (the one holding its middle), or the first.
int DisplayOf(const WindowWish& wish) {
  if (!wish.x || !wish.y) {
    return 0;
  }
  const SDL_Point middle{*wish.x + wish.width / 2, *wish.y + wish.height / 2};
  for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0 && SDL_PointInRect(&middle, &bounds)) {
      return display;
    }
  }
  return 0;
}

// Where events go that no one takes: the window's last word, after the game.
class NoInput : public HostInput {
public:
  void OnText(char32_t) override {}
  void OnKey(std::uint8_t) override {}
  void OnKeyCode(std::uint8_t, std::uint8_t) override {}
  void OnBreak(bool) override {}
  void OnQuit() override {}
};

} // namespace

// The longest a message of the best score's stand-in stays over the picture.
constexpr std::chrono::seconds kStandInMessageTime{5};

struct SdlHost::State : HeldFileObserver {
  SdlHostOptions options;
  SDL_Window* window = nullptr;
  std::optional<WindowDrawing> drawing;
  SdlSound sound;
  EventWait wait;
  KeyboardInput keyboard;
  WindowPause pause{std::chrono::steady_clock::now()};
  bool quitSeen = false;
  std::optional<DesktopWindow> desktop;
  Gamepads gamepads;
  // Until the first controller comes: SDL's controller support is not started before.
  std::optional<GamepadWatch> gamepadWatch;
  PointerHiding pointer{std::chrono::steady_clock::now()};
  // The console screen's output since its last line end, for standard error.
  std::string consoleLine;
  // What the message line says while nothing else is said there (a replay's fast-forward),
  // and whether it is the last word before the window closes, which nothing else covers.
  std::string status;
  bool lastWord = false;
  // Set by the key that closes the help: the text it types goes nowhere either.
  bool swallowText = false;
  // What another thread asked the window to say (Tell), until the window's thread says it.
  std::mutex toldLock;
  std::optional<std::pair<std::string, double>> told;

  ~State() override {
    if (HostHeldFiles().observer() == this) {
      HostHeldFiles().SetObserver(nullptr);
    }
    gamepads.CloseAll();
    drawing.reset();
    sound.Finish();
    if (window != nullptr) {
      SDL_DestroyWindow(window);
    }
    SDL_Quit();
  }

  void Redraw() { drawing->Redraw(MessageNow(), HelpNow()); }

  // --- What the window says: the title bar, the message over the picture, the pointer ---

  // The message over the picture: a passing one (a screenshot, the volume), "Paused" for as
  // long as the game stands still, or else the status; none under the help.
  std::string MessageNow() const {
    if (pause.helpShown()) {
      return "";
    }
    if (lastWord) {
      return status;
    }
    if (!desktop->message().empty()) {
      return desktop->message();
    }
    return pause.shownPaused() ? "Paused" : status;
  }

  // The help panel's folders while it is shown over the picture; null while it is not.
  const HelpFolders* HelpNow() const { return pause.helpShown() ? &options.helpFolders : nullptr; }

  // Brings the message, the title and the pointer up to date; the picture first, so that
  // the title never tells of a message the picture does not show yet.
  void Refresh(std::chrono::steady_clock::time_point now) {
    std::optional<std::pair<std::string, double>> said;
    {
      const std::lock_guard<std::mutex> hold(toldLock);
      said.swap(told);
    }
    if (said) {
      desktop->ShowMessage(std::move(said->first), now,
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(said->second)));
    }
    desktop->ExpireMessage(now);
    if (MessageNow() != drawing->messageShown() || pause.helpShown() != drawing->helpShown()) {
      Redraw();
    }
    desktop->UpdateTitle(pause.shownPaused() && !lastWord, now, status);
    pointer.Update(desktop->fullscreen(), now);
  }

  // How long until the title, the message, the pointer or a held Start button has to be
  // looked at again; none while nothing is due.
  std::optional<std::chrono::steady_clock::duration>
  TimeToNextChange(std::chrono::steady_clock::time_point now) const {
    std::optional<std::chrono::steady_clock::duration> next = desktop->TimeToNextTitle(now);
    auto consider = [&](std::optional<std::chrono::steady_clock::duration> left) {
      if (left && (!next || *left < *next)) {
        next = left;
      }
    };
    consider(pointer.TimeToHide(now));
    consider(gamepads.TimeToStartHold(now));
    return next;
  }

  // --- Events ---

  void Handle(const SDL_Event& event, HostInput& input) {
    switch (event.type) {
    case SDL_QUIT:
      quitSeen = true;
      input.OnQuit();
      break;
    case SDL_WINDOWEVENT: HandleWindowEvent(event.window, input); break;
    case SDL_TEXTINPUT:
      if (!std::exchange(swallowText, false)) {
        keyboard.Text(event.text.text, pause.paused(), input);
      }
      break;
    case SDL_KEYDOWN:
      swallowText = false;
      if (pause.helpShown()) {
        // Any key closes the help, and does nothing else: the game never sees it.
        if (event.key.repeat == 0 && CountsAsAnyKey(event.key.keysym)) {
          ShowHelp(false);
          swallowText = true;
        }
        break;
      }
      if (auto windowKey = keyboard.Key(event.key, pause.paused(), input)) {
        Do(*windowKey);
      }
      break;
    case SDL_MOUSEMOTION:
      pointer.MovedTo(event.motion.x, event.motion.y, desktop->fullscreen(),
                      std::chrono::steady_clock::now());
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      // Controller events arrive in the background too; they count only in the active window.
      if (pause.unfocused()) {
        break;
      }
      if (pause.helpShown()) {
        ShowHelp(false); // any button closes it, and does nothing else
        break;
      }
      if (auto windowKey = PadWindowKey(static_cast<SDL_GameControllerButton>(event.cbutton.button),
                                        pause.paused())) {
        gamepads.KeyFor(event, std::chrono::steady_clock::now());
        Do(*windowKey);
        break;
      }
      [[fallthrough]];
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      if (auto key = gamepads.KeyFor(event, std::chrono::steady_clock::now());
          key && !pause.paused() && !pause.unfocused()) {
        input.OnKey(*key);
      }
      break;
    default: break;
    }
  }

  void HandleWindowEvent(const SDL_WindowEvent& window, HostInput& input) {
    pause.FollowWindow(window.event);
    switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      quitSeen = true;
      input.OnQuit();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      desktop->TrackPlace();
      Redraw();
      break;
    case SDL_WINDOWEVENT_EXPOSED: Redraw(); break;
    case SDL_WINDOWEVENT_RESTORED: Redraw(); break;
    case SDL_WINDOWEVENT_MOVED: desktop->TrackPlace(); break;
    default: break;
    }
    ApplyPause();
  }

  void Do(WindowKey key) {
    const auto now = std::chrono::steady_clock::now();
    switch (key) {
    case WindowKey::ToggleFullscreen: desktop->ToggleFullscreen(); break;
    case WindowKey::Screenshot: TakeScreenshot(); break;
    case WindowKey::TogglePause:
      pause.ToggleByKey();
      ApplyPause();
      break;
    case WindowKey::ToggleMute: desktop->ShowMessage(sound.ToggleMute(), now); break;
    case WindowKey::VolumeDown:
    case WindowKey::VolumeUp:
      desktop->ShowMessage(sound.StepVolume(key == WindowKey::VolumeUp ? 1 : -1), now);
      break;
    case WindowKey::ShowHelp: ShowHelp(true); break;
    case WindowKey::SendGame:
      if (options.sendGame) {
        options.sendGame();
      }
      break;
    }
    Refresh(now);
  }

  // The help over the picture, which holds the game while it is shown.
  void ShowHelp(bool shown) {
    pause.HoldForHelp(shown);
    ApplyPause();
    Refresh(std::chrono::steady_clock::now());
  }

  // Gamepad Start held down long enough pauses.
  void CheckStartHold(std::chrono::steady_clock::time_point now) {
    if (!pause.unfocused() && gamepads.StartHeldLongEnough(now)) {
      Do(WindowKey::TogglePause);
    }
  }

  // --- Pause ---

  // Stops or restarts the emulated PC's time and the sound when the pause changes.
  void ApplyPause() {
    const auto now = std::chrono::steady_clock::now();
    if (pause.Apply(now)) {
      sound.Pause(pause.paused());
      Refresh(now);
    }
  }

  // While paused the host waits for the events that end the pause (or close the window);
  // the title bar and the picture stay up to date meanwhile.
  void WaitWhilePaused(HostInput& input) {
    if (!pause.paused()) {
      return;
    }
    wait.While([&] { return pause.paused() && !quitSeen; },
               [&](std::chrono::steady_clock::time_point now) { return TimeToNextChange(now); },
               [&](std::chrono::steady_clock::time_point now) { Refresh(now); },
               [&](const SDL_Event& event) { Handle(event, input); });
  }

  // --- A file that another program holds (host/HeldFiles.h) ---

  // The emulated PC stands still while the file is waited for, as in a pause, so that it
  // goes on as if the file call had taken no time; the window says why, and stays alive: its
  // events wait in SDL's queue for the game.
  void Waiting(const std::string& fileName, HeldFileWait why) override {
    pause.WaitForFile(true);
    ApplyPause();
    const auto now = std::chrono::steady_clock::now();
    desktop->ShowMessage(HeldFileMessage(fileName, why), now);
    SDL_PumpEvents();
    Refresh(now);
  }

  void WaitOver() override {
    pause.WaitForFile(false);
    ApplyPause();
  }

  void StoodIn(const std::string& fileName, const std::string& standInName) override {
    const auto now = std::chrono::steady_clock::now();
    desktop->ShowMessage(StandInMessage(fileName, standInName), now, kStandInMessageTime);
    Refresh(now);
    Diagnose(fileName + " is in use by another program: the best score is kept in " + standInName +
             ", and goes into " + fileName + " at the next start");
  }

  // --- Screenshots ---

  void TakeScreenshot() {
    const auto now = std::chrono::steady_clock::now();
    if (auto said = gh::TakeScreenshot(*drawing, ScreenshotFolder(options.screenshotDirectory))) {
      desktop->ShowMessage(*said, now);
    }
  }

  // Game controllers come as they are plugged in; without the subsystem there are none.
  // It starts with the first controller, or at once when the options say so.
  void OpenGamepads() {
    if (options.gamepadsWhenPlugged) {
      gamepadWatch.emplace(options.inputDevices);
      StartGamepadsWhenPlugged();
    } else {
      StartGamepads();
    }
  }

  void StartGamepadsWhenPlugged() {
    if (gamepadWatch && gamepadWatch->ControllerCame()) {
      gamepadWatch.reset();
      StartGamepads(); // SDL then tells of the controllers plugged in
    }
  }

  void StartGamepads() {
    // The host itself drops controller input while the window is in the background; SDL
    // would drop it whenever no window has the keyboard, as with the dummy video driver.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    StandardErrorFilter quiet;
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
};

std::unique_ptr<SdlHost> SdlHost::Open(std::string& failure, const SdlHostOptions& options) {
  if (!SdlAvailable(failure)) {
    return nullptr;
  }
  // Without this SDL may probe OpenGL for the window surface, which in software costs
  // tens of megabytes and noticeable start-up time; the plain surface is fast enough.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  KeepToTheRunningSessionBus();
  int initialised = 0;
  {
    // Display libraries that are probed and not found may complain on standard error; what
    // is known to say nothing to a player is left out.
    StandardErrorFilter quiet;
    initialised = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (initialised != 0) {
    failure = std::string("no display could be opened (") + SDL_GetError() +
              "): run under a desktop session, or set SDL_VIDEODRIVER=dummy to run without "
              "a window";
    return nullptr;
  }
  // With no display SDL falls back to its invisible offscreen driver on its own; a player
  // would see nothing, so that counts as no display unless it was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && std::string(driver) == "offscreen" &&
      (requested == nullptr || std::string(requested) != "offscreen")) {
    SDL_Quit();
    failure = "no display could be opened (no X11 or Wayland display found): run under a "
              "desktop session, or set SDL_VIDEODRIVER=dummy to run without a window";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->options = options;
  // Hidden until it is placed; maximised once placed, as SDL itself does it.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  // The remembered window, brought onto the screen it was on (or the first) as it is now.
  const WindowWish wish{options.windowWidth, options.windowHeight, options.windowX,
                        options.windowY};
  const int display = DisplayOf(wish);
  WindowPlace place = PlaceWindow(wish, UsableArea(display));
  state->window =
      SDL_CreateWindow(options.title.c_str(),
                       place.x.value_or(static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display))),
                       place.y.value_or(static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display))),
                       place.width, place.height, flags);
  if (state->window == nullptr) {
    failure = std::string("no window could be opened (") + SDL_GetError() +
              "): run under a desktop session, or set SDL_VIDEODRIVER=dummy to run without "
              "a window";
    return nullptr;
  }
  // X11 frames a window at the place it was created at. Where the frame is known before the
  // window is shown (Windows), the place given was its inside's: the frame goes there now.
  if (!options.fullscreen && KnownFrame(state->window)) {
    place = PlaceFrame(state->window, wish, display);
  }
  if (options.maximised && !options.fullscreen) {
    SDL_MaximizeWindow(state->window);
  }
  SDL_ShowWindow(state->window);
  state->options.windowWidth = place.width;
  state->options.windowHeight = place.height;
  state->options.windowX = place.x;
  state->options.windowY = place.y;
  SetWindowIcon(state->window, options.icon);
  SDL_SetWindowMinimumSize(state->window, kMinWindowWidth, kMinWindowHeight);
  state->desktop.emplace(state->window, state->options);
  state->drawing.emplace(state->window, options.scaling);
  state->pause.SetPauseWhenInactive(options.pauseWhenInactive);
  state->sound.SetVolume(options.volume);
  state->pointer = PointerHiding(std::chrono::steady_clock::now());
  state->wait = EventWait(VideoDriverCanWait());
  SDL_StartTextInput();
  state->OpenGamepads();
  std::string said = options.startMessage;
  if (!state->sound.Open(options.audioDrivers) && options.saysNoSound) {
    said += (said.empty() ? "" : "\n") + std::string(kNoSoundMessage);
  }
  if (!said.empty()) {
    state->desktop->ShowMessage(said, std::chrono::steady_clock::now(),
                                DesktopWindow::kStartMessageTime);
  }
  HostHeldFiles().SetObserver(state.get());
  return std::unique_ptr<SdlHost>(new SdlHost(std::move(state)));
}

SdlHost::SdlHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

SdlHost::~SdlHost() = default;

SdlWindowState SdlHost::windowState() const {
  SdlWindowState window = state_->desktop->State();
  window.volume = state_->sound.volume();
  return window;
}

void SdlHost::SetStatus(std::string text) {
  state_->status = std::move(text);
  state_->Refresh(std::chrono::steady_clock::now());
}

void SdlHost::Tell(std::string text, double seconds) {
  {
    const std::lock_guard<std::mutex> hold(state_->toldLock);
    state_->told.emplace(std::move(text), seconds);
  }
  // Wakes the window's wait, which looks at the message then.
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
}

void SdlHost::ShowLastWord(std::string text, double seconds) {
  using Clock = std::chrono::steady_clock;
  State& s = *state_;
  s.status = std::move(text);
  s.lastWord = true;
  const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
  bool ended = s.quitSeen;
  NoInput nobody;
  s.wait.While([&] { return !ended && !s.quitSeen && Clock::now() < until; },
               [&](Clock::time_point now) {
                 const Clock::duration left = until > now ? until - now : Clock::duration::zero();
                 const auto next = s.TimeToNextChange(now);
                 return next && *next < left ? *next : left;
               },
               [&](Clock::time_point now) { s.Refresh(now); },
               [&](const SDL_Event& event) {
                 switch (event.type) {
                 case SDL_QUIT:
                 case SDL_CONTROLLERBUTTONDOWN: ended = true; break;
                 case SDL_KEYDOWN:
                   ended = ended || (event.key.repeat == 0 && CountsAsAnyKey(event.key.keysym));
                   break;
                 case SDL_WINDOWEVENT: s.HandleWindowEvent(event.window, nobody); break;
                 default: break;
                 }
               });
}

void SdlHost::Present(const FrameView& view) {
  state_->drawing->Present(view, state_->MessageNow(), state_->HelpNow());
}

void SdlHost::PumpEvents(HostInput& input) {
  State& s = *state_;
  s.StartGamepadsWhenPlugged();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    s.Handle(event, input);
  }
  s.CheckStartHold(std::chrono::steady_clock::now());
  s.WaitWhilePaused(input);
  s.Refresh(std::chrono::steady_clock::now());
}

double SdlHost::MonotonicSeconds() {
  return state_->pause.Seconds(std::chrono::steady_clock::now());
}

void SdlHost::Sleep(double seconds) {
  if (seconds > 0.0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

bool SdlHost::WaitForEvent(double seconds) {
  State& s = *state_;
  s.StartGamepadsWhenPlugged();
  return s.wait.ForEvent(
      seconds, [&s](std::chrono::steady_clock::time_point now) { return s.TimeToNextChange(now); },
      [&s] {
        s.StartGamepadsWhenPlugged();
        s.CheckStartHold(std::chrono::steady_clock::now());
        s.Refresh(std::chrono::steady_clock::now());
      });
}

WallTime SdlHost::LocalTime() {
  return SystemLocalTime();
}

int SdlHost::AudioRate() {
  return state_->sound.rate();
}

std::size_t SdlHost::QueuedAudioFrames() {
  return state_->sound.Queued();
}

void SdlHost::QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  state_->sound.Queue(stereoFrames, frameCount);
}

void SdlHost::FadeOutQueuedAudio(std::size_t frames) {
  state_->sound.FadeOutQueued(frames);
}

std::optional<double> SdlHost::MeasuredAudioSpeed() {
  return state_->sound.MeasuredSpeed();
}

bool SdlHost::AudioSteady() {
  return state_->sound.Steady();
}

void SdlHost::StopAudio() {
  state_->sound.Stop();
}

std::optional<std::string> SdlHost::Environment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) {
    return std::string(value);
  }
  return std::nullopt;
}

bool SdlHost::ConsoleIsTerminal() {
  // The window is the console unless a stream was redirected to a file or a pipe that
  // someone reads: started from the desktop, the streams lead to /dev/null or the session's
  // journal, and a report sent there would be lost with the window.
  return EndOf(0) != StreamEnd::FileOrPipe && EndOf(1) != StreamEnd::FileOrPipe;
}

void SdlHost::EchoConsoleOutput(std::string_view utf8) {
  // What the console screen shows is also put on standard error, a line at a time, when
  // standard output leads nowhere: so the journal keeps the report too.
  if (EndOf(1) != StreamEnd::Nowhere) {
    return;
  }
  std::string& pending = state_->consoleLine;
  for (char c : utf8) {
    if (c == '\n' || c == '\r') {
      if (!pending.empty()) {
        Diagnose(pending);
        pending.clear();
      }
    } else {
      pending += c;
    }
  }
}

void SdlHost::WriteStandardOutput(std::string_view bytes) {
  std::fflush(stdout);
  WriteWhole(1, bytes);
}

void SdlHost::ShowNote(std::string_view utf8) {
  state_->drawing->SetNote(std::string(utf8));
  state_->Redraw();
}

void SdlHost::WriteStandardError(std::string_view bytes) {
  std::fflush(stderr);
  WriteWhole(2, bytes);
}

SDL_Window* SdlHost::window() const {
  return state_->window;
}

const WindowDrawing& SdlHost::drawing() const {
  return *state_->drawing;
}

} // namespace gh
