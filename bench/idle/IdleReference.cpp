// The yardstick of the idle benchmark: about the least an SDL2 program with a window can
// do. It draws its window surface once and then pumps its events 100 times a second; with
// --present60 it draws and presents a new frame 60 times a second instead, and with
// --fullscreen as well it does so on the whole desktop. A key press redraws the window in
// another colour, for the key-to-screen time. With --sound-on-key FILE a key also plays that
// sound file, opening the audio device for it when it is closed; the device is let go after
// a second of silence, as the game lets its own go. Ends when its window is closed (SDL turns
// SIGTERM into that).
//
// With --play-floor it does the least the game must do in play at its fastest speed: a move
// 25 times a second (two text rows of the window drawn and updated) and, at the move that
// follows each of its moments, the checkpoint 20 times a second (a 31-byte Tmp.Dat in the
// current folder written in place and read back), pumping its events once at each wake.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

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

// A move: the text row the face leaves and the one it enters, drawn and updated.
void DrawMove(SDL_Window* window, int move) {
  const int row = move % (kHeight / kTextRowHeight - 1);
  const SDL_Rect rows{0, row * kTextRowHeight, kWidth, 2 * kTextRowHeight};
  Paint(window, &rows, static_cast<Uint8>(move), 96, 40);
}

// The checkpoint's file round: written in place (no truncation: the record keeps its
// length), then read back without an access-time update, as the game does it.
void Checkpoint() {
  static const char kRecord[] = "4,49,15,23,17,0,\"\2\",\"\4\",2,\"R\"\r\n";
  char back[64];
  int file = open("Tmp.Dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file >= 0) {
    (void)!write(file, kRecord, sizeof kRecord - 1);
    close(file);
  }
  file = open("Tmp.Dat", O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (file >= 0) {
    (void)!read(file, back, sizeof back);
    close(file);
  }
}

// Plays the least work of play until the window is closed.
int PlayFloor(SDL_Window* window) {
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 start = SDL_GetPerformanceCounter();
  long moves = 0, checkpoints = 0;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) {
        return 0;
      }
    }
    const double now =
        static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(frequency);
    const double next = static_cast<double>(moves + 1) * kFloorMoveSeconds;
    if (now < next) {
      SDL_Delay(static_cast<Uint32>((next - now) * 1000.0) + 1);
      continue;
    }
    DrawMove(window, static_cast<int>(++moves));
    while (static_cast<double>(checkpoints + 1) * kFloorCheckpointSeconds <= now) {
      ++checkpoints;
      Checkpoint();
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
