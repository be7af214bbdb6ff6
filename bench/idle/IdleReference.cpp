// The yardstick of the idle benchmark: about the least an SDL2 program with a window can
// do. It draws its window surface once and then pumps its events 100 times a second; with
// --present60 it draws and presents a new frame 60 times a second instead, and with
// --fullscreen as well it does so on the whole desktop. A key press
// redraws the window in another colour, for the key-to-screen time. Ends when its window
// is closed (SDL turns SIGTERM into that).
#include <cstdio>
#include <cstring>

#include <SDL.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void Draw(SDL_Window* window, Uint8 shade) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    return;
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, shade, 96, 255 - shade));
  SDL_UpdateWindowSurface(window);
}

} // namespace

int main(int argc, char** argv) {
  bool present60 = false, fullscreen = false;
  for (int i = 1; i < argc; ++i) {
    present60 = present60 || std::strcmp(argv[i], "--present60") == 0;
    fullscreen = fullscreen || std::strcmp(argv[i], "--fullscreen") == 0;
  }
  // As the game does: the plain window surface, no OpenGL behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "idle reference: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow(present60 ? "Idle reference 60" : "Idle reference", SDL_WINDOWPOS_UNDEFINED,
                       SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                       SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window == nullptr) {
    std::fprintf(stderr, "idle reference: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  Uint8 shade = 40;
  Draw(window, shade);

  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 interval = frequency / (present60 ? 60 : 100);
  Uint64 next = SDL_GetPerformanceCounter();
  for (bool running = true; running;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) {
        running = false;
      } else if (event.type == SDL_KEYDOWN) {
        shade = static_cast<Uint8>(shade + 100);
        Draw(window, shade);
      } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        SDL_UpdateWindowSurface(window);
      }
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
