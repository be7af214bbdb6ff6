// The yardstick of the idle benchmark: about the least an SDL2 program with a window can
// do. It draws its window surface once and then pumps its events 100 times a second; with
// --present60 it draws and presents a new frame 60 times a second instead, and with
// --fullscreen as well it does so on the whole desktop. A key press redraws the window in
// another colour, for the key-to-screen time. With --sound-on-key FILE a key also plays that
// sound file, opening the audio device for it when it is closed; the device is let go after
// a second of silence, as the game lets its own go. Ends when its window is closed (SDL turns
// SIGTERM into that).
//
// With --play-floor it does the least the game must do in play at its fastest speed, and no
// more: a move 25 times a second (two text rows of the window drawn and sent to the X server
// without waiting for its answer, as XPutImage does; SDL's own update waits for it), and, at
// the move that follows each of its moments, the checkpoint 20 times a second (a 31-byte
// Tmp.Dat in the current folder written in place and read back, through one descriptor kept
// open: a write and a read); one wake a move, pumping its events once at each.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#define GH_FLOOR_XLIB 1
#endif

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Fills an area of the window (all of it for none) with one colour and shows it.
void Paint(SDL_Window* window, const SDL_Rect* area, Uint8 red, Uint8 green, Uint8 blue) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    return;
  }
  SDL_FillRect(surface, area, SDL_MapRGB(surface->format, red, green, blue));
  if (area != nullptr) {
    SDL_UpdateWindowSurfaceRects(window, area, 1);
  } else {
    SDL_UpdateWindowSurface(window);
  }
}

void Draw(SDL_Window* window, Uint8 shade) {
  Paint(window, nullptr, shade, 96, static_cast<Uint8>(255 - shade));
}

// The audio device opened when a key comes, as the game's is: the same format and buffer,
// playing a sound file (the game's menu sound) converted to it once at the start.
class KeySound {
public:
  static constexpr int kRate = 48000;
  static constexpr int kBufferFrames = 512;
  static constexpr Uint32 kReleaseMs = 1000;

  bool Load(const char* path) {
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 bytes = 0;
    if (SDL_LoadWAV(path, &spec, &samples, &bytes) == nullptr) {
      return false;
    }
    SDL_AudioCVT convert{};
    if (SDL_BuildAudioCVT(&convert, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, kRate) <
        0) {
      SDL_FreeWAV(samples);
      return false;
    }
    // SDL's own memory, not a C++ container: the reference stays free of the C++ runtime's
    // library, which would count in its resident memory.
    sound_ = static_cast<Uint8*>(SDL_calloc(static_cast<std::size_t>(bytes), convert.len_mult));
    if (sound_ == nullptr) {
      SDL_FreeWAV(samples);
      return false;
    }
    std::memcpy(sound_, samples, bytes);
    SDL_FreeWAV(samples);
    convert.buf = sound_;
    convert.len = static_cast<int>(bytes);
    if (SDL_ConvertAudio(&convert) != 0) {
      return false;
    }
    soundBytes_ = static_cast<Uint32>(convert.len_cvt);
    return true;
  }

  void Play() {
    if (device_ == 0) {
      SDL_AudioSpec wanted{};
      wanted.freq = kRate;
      wanted.format = AUDIO_S16SYS;
      wanted.channels = 2;
      wanted.samples = kBufferFrames;
      device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
      if (device_ == 0) {
        std::fprintf(stderr, "idle reference: %s\n", SDL_GetError());
        return;
      }
    }
    SDL_QueueAudio(device_, sound_, soundBytes_);
    SDL_PauseAudioDevice(device_, 0);
    silentSince_ = 0;
  }

  // Lets the device go once it has played a second of silence.
  void Tick() {
    if (device_ == 0) {
      return;
    }
    const Uint32 now = SDL_GetTicks();
    if (SDL_GetQueuedAudioSize(device_) != 0) {
      silentSince_ = 0;
    } else if (silentSince_ == 0) {
      silentSince_ = now;
    } else if (now - silentSince_ >= kReleaseMs) {
      SDL_CloseAudioDevice(device_);
      device_ = 0;
    }
  }

private:
  Uint8* sound_ = nullptr; // kept to the end of the program
  Uint32 soundBytes_ = 0;
  SDL_AudioDeviceID device_ = 0;
  Uint32 silentSince_ = 0;
};

constexpr double kFloorMoveSeconds = 0.040;
constexpr double kFloorCheckpointSeconds = 0.050;
constexpr int kTextRowHeight = 16;

// A window surface's changed area sent as it is, without waiting for the server: XPutImage
// from the libX11 that SDL has loaded already (the reference links SDL alone), where the
// build has Xlib's header; elsewhere SDL's own update.
class RowSender {
public:
  explicit RowSender(SDL_Window* window) : window_(window) {
#if defined(GH_FLOOR_XLIB)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
      return;
    }
    void* library = SDL_LoadObject("libX11.so.6");
    if (library == nullptr) {
      return;
    }
    put_ = reinterpret_cast<decltype(put_)>(SDL_LoadFunction(library, "XPutImage"));
    flush_ = reinterpret_cast<decltype(flush_)>(SDL_LoadFunction(library, "XFlush"));
    auto create =
        reinterpret_cast<decltype(&XCreateImage)>(SDL_LoadFunction(library, "XCreateImage"));
    auto createGc = reinterpret_cast<decltype(&XCreateGC)>(SDL_LoadFunction(library, "XCreateGC"));
    auto attributesOf = reinterpret_cast<decltype(&XGetWindowAttributes)>(
        SDL_LoadFunction(library, "XGetWindowAttributes"));
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    XWindowAttributes attributes{};
    if (put_ == nullptr || flush_ == nullptr || create == nullptr || createGc == nullptr ||
        attributesOf == nullptr || surface == nullptr || surface->format->BytesPerPixel != 4 ||
        attributesOf(info.info.x11.display, info.info.x11.window, &attributes) == 0) {
      put_ = nullptr;
      return;
    }
    display_ = info.info.x11.display;
    xwindow_ = info.info.x11.window;
    gc_ = createGc(display_, xwindow_, 0, nullptr);
    image_ = create(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                    0, static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
                    static_cast<unsigned>(surface->h), 32, surface->pitch);
    if (image_ == nullptr || image_->bits_per_pixel != 32) {
      put_ = nullptr;
      return;
    }
    image_->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
#endif
  }

  // Whether rows go to the server without waiting for its answer.
  bool direct() const {
#if defined(GH_FLOOR_XLIB)
    return put_ != nullptr;
#else
    return false;
#endif
  }

  void Send(const SDL_Rect& area) {
#if defined(GH_FLOOR_XLIB)
    if (put_ != nullptr) {
      put_(display_, xwindow_, gc_, image_, area.x, area.y, area.x, area.y,
           static_cast<unsigned>(area.w), static_cast<unsigned>(area.h));
      flush_(display_);
      return;
    }
#endif
    SDL_UpdateWindowSurfaceRects(window_, &area, 1);
  }

private:
  SDL_Window* window_;
#if defined(GH_FLOOR_XLIB)
  decltype(&XPutImage) put_ = nullptr;
  decltype(&XFlush) flush_ = nullptr;
  Display* display_ = nullptr;
  Window xwindow_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr; // over the window surface's pixels, for as long as the program runs
#endif
};

// A move: the text row the face leaves and the one it enters, drawn and sent.
void DrawMove(SDL_Window* window, RowSender& sender, int move) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    return;
  }
  const int row = move % (kHeight / kTextRowHeight - 1);
  const SDL_Rect rows{0, row * kTextRowHeight, kWidth, 2 * kTextRowHeight};
  SDL_FillRect(surface, &rows, SDL_MapRGB(surface->format, static_cast<Uint8>(move), 96, 40));
  sender.Send(rows);
}

// The checkpoint's file round on the descriptor kept open: written in place (the record
// keeps its length), then read back.
void Checkpoint(int file) {
  static const char kRecord[] = "4,49,15,23,17,0,\"\2\",\"\4\",2,\"R\"\r\n";
  char back[64];
  (void)!pwrite(file, kRecord, sizeof kRecord - 1, 0);
  (void)!pread(file, back, sizeof back, 0);
}

// Plays the least work of play until the window is closed.
int PlayFloor(SDL_Window* window) {
  RowSender sender(window);
  if (!sender.direct()) {
    std::fprintf(stderr, "idle reference: rows go through SDL's update, which waits for "
                         "the X server\n");
  }
  const int file = open("Tmp.Dat", O_RDWR | O_CREAT | O_CLOEXEC | O_NOATIME, 0644);
  if (file < 0) {
    std::perror("idle reference: Tmp.Dat");
    return 1;
  }
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 start = SDL_GetPerformanceCounter();
  const auto secondsNow = [&] {
    return static_cast<double>(SDL_GetPerformanceCounter() - start) /
           static_cast<double>(frequency);
  };
  long moves = 0, checkpoints = 0;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) {
        close(file);
        return 0;
      }
    }
    double now = secondsNow();
    if (now >= static_cast<double>(moves + 1) * kFloorMoveSeconds) {
      DrawMove(window, sender, static_cast<int>(++moves));
      while (static_cast<double>(checkpoints + 1) * kFloorCheckpointSeconds <= now) {
        ++checkpoints;
        Checkpoint(file);
      }
      now = secondsNow();
    }
    // Whole milliseconds, rounded up: one wake, at or just after the next move's moment.
    const double next = static_cast<double>(moves + 1) * kFloorMoveSeconds;
    if (now < next) {
      SDL_Delay(static_cast<Uint32>((next - now) * 1000.0) + 1);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  bool present60 = false, fullscreen = false, playFloor = false;
  const char* keySound = nullptr;
  for (int i = 1; i < argc; ++i) {
    present60 = present60 || std::strcmp(argv[i], "--present60") == 0;
    fullscreen = fullscreen || std::strcmp(argv[i], "--fullscreen") == 0;
    playFloor = playFloor || std::strcmp(argv[i], "--play-floor") == 0;
    if (std::strcmp(argv[i], "--sound-on-key") == 0 && i + 1 < argc) {
      keySound = argv[++i];
    }
  }
  const bool soundOnKey = keySound != nullptr;
  // As the game does: the plain window surface, no OpenGL behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | (soundOnKey ? SDL_INIT_AUDIO : 0)) != 0) {
    std::fprintf(stderr, "idle reference: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow(playFloor   ? "Idle reference play floor"
                       : present60 ? "Idle reference 60"
                                   : "Idle reference",
                       SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                       SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window == nullptr) {
    std::fprintf(stderr, "idle reference: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  Uint8 shade = 40;
  Draw(window, shade);
  if (playFloor) {
    const int status = PlayFloor(window);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
  }
  KeySound sound;
  if (soundOnKey && !sound.Load(keySound)) {
    std::fprintf(stderr, "idle reference: %s: %s\n", keySound, SDL_GetError());
    SDL_Quit();
    return 1;
  }

  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 interval = frequency / (present60 ? 60 : 100);
  Uint64 next = SDL_GetPerformanceCounter();
  bool running = true;
  const auto handle = [&](const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
      running = false;
    } else if (event.type == SDL_KEYDOWN) {
      if (soundOnKey) {
        sound.Play();
      }
      shade = static_cast<Uint8>(shade + 100);
      Draw(window, shade);
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      SDL_UpdateWindowSurface(window);
    }
  };
  while (running) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      handle(event);
    }
    if (soundOnKey) {
      sound.Tick();
    }
    if (present60) {
      Draw(window, ++shade);
    }
    next += interval;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (next > now) {
      SDL_Delay(static_cast<Uint32>((next - now) * 1000 / frequency));
    } else {
      next = now;
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
