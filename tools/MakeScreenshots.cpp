// Plays the game on the headless host and saves what it shows, for the AppStream data and the
// README: the title picture, a game in play and a new best score (640 x 480), and one part of
// the menu as a 1920 x 1080 window shows it (2.25 times) with the nearest-pixel scaling and
// with the sharp one.
//
// Usage: MakeScreenshots GAME_FOLDER OUT_FOLDER
// Writes title.png, play.png, highscore.png, scaling-nearest.png and scaling-sharp.png. The
// game runs on the headless host's own clock, so the pictures are the same every time.
// SPDX-License-Identifier: MIT

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <SDL.h>
#include <png.h>

#include "game/Program.h"
#include "host/headless/HeadlessHost.h"
#include "host/sdl/Stretch.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"

namespace {

namespace fs = std::filesystem;

// A key the script presses at a moment of the game's clock: a character, or a key by its
// PC scan code (character 0).
struct ScriptedKey {
  double at;
  char character;
  std::uint8_t scanCode = 0;
};

// The game in a copy of the game folder with the best score below any game's, until the
// clock reaches quitAt.
gh::PresentedFrame Play(const fs::path& gameFolder, const std::vector<ScriptedKey>& keys,
                        double quitAt) {
  const fs::path folder =
      fs::temp_directory_path() / ("gh-screenshots-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(gameFolder)) {
    if (entry.is_regular_file() && entry.path().filename() != "Tmp.Dat") {
      fs::copy_file(entry.path(), folder / entry.path().filename());
    }
  }
  std::ofstream(folder / "Score.Dat", std::ios::binary) << "-1,\"\"\r\n";
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  gh::HeadlessHost host;
  host.SetConsoleIsTerminal(true);
  host.SetLocalTime({12, 0, 0, 0});
  for (const ScriptedKey& key : keys) {
    if (key.character != 0) {
      host.QueueCharacter(static_cast<unsigned char>(key.character), key.at);
    } else {
      host.QueueKey(key.scanCode, key.at);
    }
  }
  host.QueueQuit(quitAt);
  {
    gh::Machine machine(host);
    gh::RunProgram(machine);
  }
  fs::current_path(previous);
  fs::remove_all(folder);
  return host.lastFrame();
}

// The frame as a 640 x 480 picture in colour, each pixel from the nearest frame pixel.
std::vector<std::uint8_t> At640x480(const gh::PresentedFrame& frame) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const gh::Rgb c =
          frame.Colour((2 * x + 1) * frame.width / 1280, (2 * y + 1) * frame.height / 960);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  }
  return rgb;
}

bool WritePng(const fs::path& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  if (!written) {
    std::fprintf(stderr, "MakeScreenshots: cannot write %s\n", path.c_str());
  }
  return written;
}

// A part of the frame as a 1920 x 1080 window shows it (the picture 1440 x 1080 in its
// middle), scaled by the mode.
std::vector<std::uint8_t> AsTheWindowShows(const gh::PresentedFrame& frame, gh::ScalingMode mode,
                                           const SDL_Rect& part) {
  SDL_Surface* source =
      SDL_CreateRGBSurfaceWithFormat(0, frame.width, frame.height, 8, SDL_PIXELFORMAT_INDEX8);
  SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_XRGB8888);
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = SDL_Color{frame.palette[i].r, frame.palette[i].g, frame.palette[i].b, 255};
  }
  SDL_SetPaletteColors(source->format->palette, colours, 0, 256);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      static_cast<std::uint8_t*>(source->pixels)[y * source->pitch + x] = frame.Pixel(x, y);
    }
  }
  gh::FrameStretcher{}.Draw(*source, *window, SDL_Rect{240, 0, 1440, 1080}, mode);
  std::vector<std::uint8_t> rgb;
  for (int y = part.y; y < part.y + part.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(window->pixels) + y * window->pitch);
    for (int x = part.x; x < part.x + part.w; ++x) {
      rgb.insert(rgb.end(),
                 {static_cast<std::uint8_t>(row[x] >> 16), static_cast<std::uint8_t>(row[x] >> 8),
                  static_cast<std::uint8_t>(row[x])});
    }
  }
  SDL_FreeSurface(source);
  SDL_FreeSurface(window);
  return rgb;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: MakeScreenshots GAME_FOLDER OUT_FOLDER\n");
    return 2;
  }
  const fs::path game = fs::absolute(argv[1]);
  const fs::path out = fs::absolute(argv[2]);
  fs::create_directories(out);
  const gh::PresentedFrame title = Play(game, {}, 4.0);
  // Past the title to the menu, Start Game, then right and down towards the diamond.
  const std::vector<ScriptedKey> toPlay = {{4.0, ' '},
                                           {5.0, 0, gh::scan::kEnter},
                                           {6.0, 0, gh::scan::kRight},
                                           {7.0, 0, gh::scan::kDown}};
  const gh::PresentedFrame play = Play(game, toPlay, 8.0);
  // Straight up into the wall, and the name of the new best score.
  const std::vector<ScriptedKey> toBest = {
      {4.0, ' '},  {5.0, 0, gh::scan::kEnter}, {6.0, 0, gh::scan::kUp}, {12.0, 'A'}, {12.2, 'n'},
      {12.4, 'n'}, {12.6, 0, gh::scan::kEnter}};
  const gh::PresentedFrame best = Play(game, toBest, 14.0);
  const gh::PresentedFrame menu = Play(game, {{4.0, ' '}}, 5.0);
  const SDL_Rect part{780, 300, 480, 270}; // the menu's items
  const bool written = WritePng(out / "title.png", 640, 480, At640x480(title)) &&
                       WritePng(out / "play.png", 640, 480, At640x480(play)) &&
                       WritePng(out / "highscore.png", 640, 480, At640x480(best)) &&
                       WritePng(out / "scaling-nearest.png", part.w, part.h,
                                AsTheWindowShows(menu, gh::ScalingMode::Nearest, part)) &&
                       WritePng(out / "scaling-sharp.png", part.w, part.h,
                                AsTheWindowShows(menu, gh::ScalingMode::Sharp, part));
  return written ? 0 : 1;
}
