#include "host/sdl/SdlHost.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/sdl/KeyAction.h"

namespace gh {
namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
constexpr int kAudioRate = 48000;
constexpr int kAudioBufferFrames = 512;
constexpr std::size_t kBytesPerAudioFrame = 2 * sizeof(std::int16_t);
constexpr double kFallbackRefreshRate = 60.0;

// Both display modes fill a 4:3 screen; this is the largest such box in the window,
// centred, with black bars on the other sides.
SDL_Rect ScreenBox(int width, int height) {
  SDL_Rect box{0, 0, width, height};
  if (width * 3 > height * 4) {
    box.w = height * 4 / 3;
  } else {
    box.h = width * 3 / 4;
  }
  box.x = (width - box.w) / 2;
  box.y = (height - box.h) / 2;
  return box;
}

// Decodes UTF-8 text into code points; a malformed byte is skipped.
template <typename Emit> void ForEachCodePoint(const char* text, Emit emit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes != 0) {
    unsigned char lead = *bytes++;
    int continuation = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      point = lead & 0x1F;
      continuation = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      point = lead & 0x0F;
      continuation = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      point = lead & 0x07;
      continuation = 3;
    } else {
      continue;
    }
    bool complete = true;
    for (int i = 0; i < continuation; ++i) {
      if ((*bytes & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      point = (point << 6) | (*bytes++ & 0x3F);
    }
    if (complete) {
      emit(point);
    }
  }
}

// Sound libraries print diagnostics of their own while SDL looks for a device (eight lines
// from ALSA on a machine without a sound card); the one line that matters is the host's.
class QuietStandardError {
public:
  QuietStandardError() {
    std::fflush(stderr);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
      return;
    }
    saved_ = ::dup(2);
    if (saved_ >= 0) {
      ::dup2(null, 2);
    }
    ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
  int saved_ = -1;
};

void SetWindowIcon(SDL_Window* window, const SdlIcon& icon) {
  // SDL only reads the pixels here; it copies them for the window.
  SDL_Surface* picture =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba), icon.width,
                                         icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (picture != nullptr) {
    SDL_SetWindowIcon(window, picture);
    SDL_FreeSurface(picture);
  }
}

} // namespace

struct SdlHost::State {
  SdlHostOptions options;
  SDL_Window* window = nullptr;
  // The last frame at its own resolution, already in colour; redrawn on resize and expose.
  SDL_Surface* frame = nullptr;
  // Stands in for the window surface when the video driver offers none.
  SDL_Surface* offscreen = nullptr;
  SDL_AudioDeviceID audioDevice = 0;
  int audioRate = 0;
  double refreshRate = kFallbackRefreshRate;
  // Set by Ctrl+C, so that a 'c' typed along with it is not taken as text.
  bool swallowCtrlCText = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  ~State() {
    if (audioDevice != 0) {
      SDL_CloseAudioDevice(audioDevice);
    }
    if (frame != nullptr) {
      SDL_FreeSurface(frame);
    }
    if (offscreen != nullptr) {
      SDL_FreeSurface(offscreen);
    }
    if (window != nullptr) {
      SDL_DestroyWindow(window);
    }
    SDL_Quit();
  }

  // The surface the picture is drawn on: the window's own, or the stand-in of the
  // window's size.
  SDL_Surface* Target() {
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
      return surface;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (offscreen != nullptr && (offscreen->w != width || offscreen->h != height)) {
      SDL_FreeSurface(offscreen);
      offscreen = nullptr;
    }
    if (offscreen == nullptr) {
      offscreen = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
    }
    return offscreen;
  }

  const SDL_Surface* ShownSurface() const {
    if (offscreen != nullptr) {
      return offscreen;
    }
    return SDL_GetWindowSurface(window);
  }

  void Redraw() {
    if (frame == nullptr) {
      return;
    }
    SDL_Surface* target = Target();
    if (target == nullptr) {
      return;
    }
    SDL_Rect box = ScreenBox(target->w, target->h);
    if (box.w != target->w || box.h != target->h) {
      SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    }
    if (box.w == frame->w && box.h == frame->h) {
      SDL_BlitSurface(frame, nullptr, target, &box);
    } else {
      SDL_BlitScaled(frame, nullptr, target, &box);
    }
    if (target != offscreen) {
      SDL_UpdateWindowSurface(window);
    }
  }

  void UpdateRefreshRate() {
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
      refreshRate = mode.refresh_rate;
    } else {
      refreshRate = kFallbackRefreshRate;
    }
  }

  void OpenAudio() {
    std::string reason;
    {
      QuietStandardError quiet;
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = SDL_GetError();
      } else {
        SDL_AudioSpec wanted{};
        wanted.freq = kAudioRate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = kAudioBufferFrames;
        SDL_AudioSpec obtained{};
        audioDevice =
            SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (audioDevice == 0) {
          // The audio subsystem stays up: shutting it down here waits for the driver's
          // device watcher (a tenth of a second with ALSA), which would delay the first frame.
          reason = SDL_GetError();
        } else {
          audioRate = obtained.freq;
          SDL_PauseAudioDevice(audioDevice, 0);
        }
      }
    }
    if (audioDevice == 0) {
      std::fprintf(stderr, "no audio device (%s); the game runs silent\n", reason.c_str());
    }
  }
};

std::unique_ptr<SdlHost> SdlHost::Open(std::string& failure, const SdlHostOptions& options) {
  // Without this SDL may probe OpenGL for the window surface, which in software costs
  // tens of megabytes and noticeable start-up time; the plain surface is fast enough.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  int initialised = 0;
  {
    // Display libraries that are probed and not found complain on standard error; the one
    // line below says what matters.
    QuietStandardError quiet;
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
  state->window =
      SDL_CreateWindow("Glimmerhunter", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       options.windowWidth, options.windowHeight, SDL_WINDOW_RESIZABLE);
  if (state->window == nullptr) {
    failure = std::string("no window could be opened (") + SDL_GetError() +
              "): run under a desktop session, or set SDL_VIDEODRIVER=dummy to run without "
              "a window";
    return nullptr;
  }
  if (options.icon.rgba != nullptr) {
    SetWindowIcon(state->window, options.icon);
  }
  state->UpdateRefreshRate();
  SDL_StartTextInput();
  state->OpenAudio();
  return std::unique_ptr<SdlHost>(new SdlHost(std::move(state)));
}

SdlHost::SdlHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

SdlHost::~SdlHost() = default;

SdlWindowState SdlHost::windowState() const {
  SdlWindowState window;
  window.fullscreen = (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_GetWindowSize(state_->window, &window.windowWidth, &window.windowHeight);
  return window;
}

void SdlHost::Present(const FrameView& view) {
  State& s = *state_;
  if (s.frame != nullptr && (s.frame->w != view.width || s.frame->h != view.height)) {
    SDL_FreeSurface(s.frame);
    s.frame = nullptr;
  }
  if (s.frame == nullptr) {
    s.frame =
        SDL_CreateRGBSurfaceWithFormat(0, view.width, view.height, 32, SDL_PIXELFORMAT_XRGB8888);
    if (s.frame == nullptr) {
      return;
    }
  }
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const Rgb& c = (*view.palette)[i];
    colours[i] = SDL_MapRGB(s.frame->format, c.r, c.g, c.b);
  }
  const std::uint8_t* source = view.pixels;
  auto* row = static_cast<std::uint8_t*>(s.frame->pixels);
  for (int y = 0; y < view.height; ++y, row += s.frame->pitch, source += view.width) {
    auto* out = reinterpret_cast<std::uint32_t*>(row);
    for (int x = 0; x < view.width; ++x) {
      out[x] = colours[source[x]];
    }
  }
  s.Redraw();
}

void SdlHost::PumpEvents(HostInput& input) {
  State& s = *state_;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
    case SDL_QUIT: input.OnQuit(); break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
      case SDL_WINDOWEVENT_CLOSE: input.OnQuit(); break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_RESTORED: s.Redraw(); break;
      case SDL_WINDOWEVENT_MOVED:
      case SDL_WINDOWEVENT_DISPLAY_CHANGED: s.UpdateRefreshRate(); break;
      default: break;
      }
      break;
    case SDL_TEXTINPUT: {
      bool swallow = s.swallowCtrlCText;
      s.swallowCtrlCText = false;
      ForEachCodePoint(event.text.text, [&](char32_t point) {
        if (swallow && (point == U'c' || point == U'C')) {
          swallow = false;
          return;
        }
        input.OnText(point);
      });
      break;
    }
    case SDL_KEYDOWN: {
      KeyAction action = KeyActionFor(event.key.keysym);
      s.swallowCtrlCText = action.kind == KeyAction::Kind::CtrlC;
      switch (action.kind) {
      case KeyAction::Kind::Key: input.OnKey(action.scanCode); break;
      case KeyAction::Kind::CtrlC: input.OnBreak(true); break;
      case KeyAction::Kind::CtrlBreak: input.OnBreak(false); break;
      case KeyAction::Kind::None: break;
      }
      break;
    }
    default: break;
    }
  }
}

double SdlHost::MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - state_->start).count();
}

void SdlHost::Sleep(double seconds) {
  if (seconds > 0.0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

WallTime SdlHost::LocalTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t whole = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&whole, &local);
  auto sinceSecond = now - std::chrono::system_clock::from_time_t(whole);
  auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10;
  if (hundredths < 0 || hundredths > 99) {
    hundredths = 0;
  }
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(hundredths)};
}

double SdlHost::RefreshRate() {
  return state_->refreshRate;
}

int SdlHost::AudioRate() {
  return state_->audioRate;
}

std::size_t SdlHost::QueuedAudioFrames() {
  if (state_->audioDevice == 0) {
    return 0;
  }
  return SDL_GetQueuedAudioSize(state_->audioDevice) / kBytesPerAudioFrame;
}

void SdlHost::QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  if (state_->audioDevice == 0 || frameCount == 0) {
    return;
  }
  SDL_QueueAudio(state_->audioDevice, stereoFrames,
                 static_cast<Uint32>(frameCount * kBytesPerAudioFrame));
}

std::optional<std::string> SdlHost::Environment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) {
    return std::string(value);
  }
  return std::nullopt;
}

bool SdlHost::ConsoleIsTerminal() {
  return isatty(0) != 0 && isatty(1) != 0;
}

void SdlHost::WriteStandardOutput(std::string_view bytes) {
  std::fflush(stdout);
  while (!bytes.empty()) {
    ssize_t written = ::write(1, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return; // standard output is gone; there is nobody left to tell
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::optional<Rgb> SdlHost::LastPresentedPixel(int x, int y) const {
  const SDL_Surface* surface = state_->ShownSurface();
  if (state_->frame == nullptr || surface == nullptr || x < 0 || y < 0 || x >= surface->w ||
      y >= surface->h) {
    return std::nullopt;
  }
  const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
  Uint32 value = 0;
  const std::uint8_t* pixel = row + x * surface->format->BytesPerPixel;
  switch (surface->format->BytesPerPixel) {
  case 1: value = *pixel; break;
  case 2: value = *reinterpret_cast<const Uint16*>(pixel); break;
  case 3: value = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16); break;
  default: value = *reinterpret_cast<const Uint32*>(pixel); break;
  }
  Rgb colour;
  SDL_GetRGB(value, surface->format, &colour.r, &colour.g, &colour.b);
  return colour;
}

int SdlHost::windowWidth() const {
  int width = 0, height = 0;
  SDL_GetWindowSize(state_->window, &width, &height);
  return width;
}

int SdlHost::windowHeight() const {
  int width = 0, height = 0;
  SDL_GetWindowSize(state_->window, &width, &height);
  return height;
}

void SdlHost::ResizeWindow(int width, int height) {
  SDL_SetWindowSize(state_->window, width, height);
}

} // namespace gh
