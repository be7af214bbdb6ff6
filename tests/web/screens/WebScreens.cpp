// For the browser test: what the headless host shows of the game, as the reference for the
// page's canvas, and the text on a picture that the page showed.
//   gh_web_screens reference GAME_FOLDER OUT_FOLDER   writes OUT_FOLDER/title.ppm (the title
//                                                      picture) and OUT_FOLDER/menu.ppm
//   gh_web_screens read PICTURE.ppm                    prints the picture's text as JSON
// Pictures are binary PPM (P6) files: what the canvas holds, colour by colour.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/Program.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/Vga.h"
#include "support/ScreenReader.h"

namespace {

namespace fs = std::filesystem;
using gh::PresentedFrame;
using gh::Rgb;

bool WritePicture(const fs::path& path, const PresentedFrame& frame) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << frame.width << ' ' << frame.height << "\n255\n";
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const Rgb c = frame.Colour(x, y);
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
  }
  return static_cast<bool>(out);
}

// The picture as colour indexes of the mode's default palette (the 16 standard colours
// at 640 x 480, the 256-colour palette at 320 x 200); a colour outside it reads as 0.
bool ReadPicture(const fs::path& path, PresentedFrame& frame) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  in >> magic >> frame.width >> frame.height >> maximum;
  in.get();
  if (!in || magic != "P6" || maximum != 255 || frame.width <= 0 || frame.height <= 0) {
    return false;
  }
  const bool mode13 = frame.width == 320 && frame.height == 200;
  const int colours = mode13 ? 256 : 16;
  for (int i = 0; i < colours; ++i) {
    frame.palette[i] = mode13 ? gh::DefaultPalette256()[i] : gh::StandardColour(i);
  }
  std::vector<char> rgb(static_cast<std::size_t>(frame.width) * frame.height * 3);
  if (!in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()))) {
    return false;
  }
  frame.pixels.assign(rgb.size() / 3, 0);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const Rgb c{static_cast<std::uint8_t>(rgb[3 * i]), static_cast<std::uint8_t>(rgb[3 * i + 1]),
                static_cast<std::uint8_t>(rgb[3 * i + 2])};
    for (int index = 0; index < colours; ++index) {
      const Rgb& p = frame.palette[index];
      if (p.r == c.r && p.g == c.g && p.b == c.b) {
        frame.pixels[i] = static_cast<std::uint8_t>(index);
        break;
      }
    }
  }
  return true;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The game on the headless host at its real pace, in a copy of the game folder with no
// best score, until the clock reaches quitAt; a key is pressed at keyAt when not negative.
PresentedFrame RunGameUntil(const fs::path& gameFolder, double keyAt, double quitAt) {
  const fs::path folder =
      fs::temp_directory_path() / ("gh-web-screens-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(gameFolder)) {
    if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), folder / entry.path().filename());
    }
  }
  std::ofstream(folder / "Score.Dat", std::ios::binary) << "0,\"\"\r\n";
  const fs::path previous = fs::current_path();
  fs::current_path(folder);

  gh::HeadlessHost host;
  host.SetConsoleIsTerminal(true);
  if (keyAt >= 0.0) {
    host.QueueText(" ", keyAt);
  }
  host.QueueQuit(quitAt);
  gh::Machine machine(host);
  gh::RunProgram(machine);
  PresentedFrame frame = host.lastFrame();

  fs::current_path(previous);
  fs::remove_all(folder);
  return frame;
}

int Reference(const fs::path& gameFolder, const fs::path& out) {
  fs::create_directories(out);
  const bool written = WritePicture(out / "title.ppm", RunGameUntil(gameFolder, -1.0, 4.0)) &&
                       WritePicture(out / "menu.ppm", RunGameUntil(gameFolder, 4.0, 6.0));
  return written ? 0 : 1;
}

int Read(const fs::path& picture) {
  PresentedFrame frame;
  if (!ReadPicture(picture, frame)) {
    std::fprintf(stderr, "gh_web_screens: %s is no P6 picture\n", picture.c_str());
    return 1;
  }
  const gh::test::ScreenImage screen(frame);
  std::string json = "{\"rows\": [";
  for (int row = 1; row <= screen.rows(); ++row) {
    json +=
        (row > 1 ? ", " : "") + JsonString(gh::test::Cp437ToUtf8(gh::test::ReadRow(screen, row)));
  }
  json += "], \"colours\": [";
  for (int row = 1; row <= screen.rows(); ++row) {
    json += row > 1 ? ", [" : "[";
    const std::vector<int> colours = gh::test::ReadRowColours(screen, row);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      json += (i > 0 ? "," : "") + std::to_string(colours[i]);
    }
    json += "]";
  }
  json += "]}\n";
  std::fputs(json.c_str(), stdout);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "reference") {
    return Reference(args[1], args[2]);
  }
  if (args.size() == 2 && args[0] == "read") {
    return Read(args[1]);
  }
  std::fprintf(stderr, "usage: gh_web_screens reference GAME_FOLDER OUT_FOLDER\n"
                       "       gh_web_screens read PICTURE.ppm\n");
  return 2;
}
