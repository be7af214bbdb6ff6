// F1's help: the window's keys, the replays' keys and the two folders, fitted and drawn.
// SPDX-License-Identifier: MIT
#include "host/sdl/HelpPanel.h"

#include <algorithm>
#include <string_view>

#include "host/Utf8.h"
#include "host/sdl/MessageFont.h"
#include "host/sdl/MessageLine.h"

namespace gh {
namespace {

#ifdef _WIN32
constexpr std::string_view kWatchReplay = "Watch one: glimmerhunter.exe --play FILE; F or Tab "
                                          "fast-forwards, Escape stops.";
#else
constexpr std::string_view kWatchReplay = "Watch one: glimmerhunter --play FILE; F or Tab "
                                          "fast-forwards, Escape stops.";
#endif

// Each fits the narrowest panel on a line of its own.
constexpr std::string_view kHeading = "Window keys (any key goes back)";
constexpr std::string_view kKeys[] = {
    "Alt+Enter, F11  fullscreen and back", "F12             save a screenshot",
    "Pause, F10      pause and resume",    "F7, F8, F9      mute, volume down, up",
    "F5              send game to board",  "Pad: Guide pauses, Share: screenshot",
};

// Lines after an item's first are indented by this much.
constexpr int kIndent = 2;

// UTF-8 text as the glyphs can show it: every character beyond printable ASCII is one '?'.
std::string ShownCharacters(std::string_view utf8) {
  std::string shown;
  ForEachCodePoint(utf8, [&](char32_t point) {
    const bool printable = point >= kFirstMessageCharacter && point <= kLastMessageCharacter;
    shown += printable ? static_cast<char>(point) : '?';
  });
  return shown;
}

// The text in lines of at most `columns` characters, the lines after its first indented.
std::vector<std::string> Indented(std::string_view text, int columns) {
  std::vector<std::string> lines = WrapText(text, columns);
  if (lines.size() == 1) {
    return lines;
  }
  // The rest of the text after the first line, wrapped again to the indented width.
  std::string_view rest = text.substr(lines.front().size());
  while (rest.starts_with(' ')) {
    rest.remove_prefix(1);
  }
  lines.resize(1);
  for (std::string& line : WrapText(rest, columns - kIndent)) {
    lines.push_back(std::string(kIndent, ' ') + line);
  }
  return lines;
}

// The path as it fits in `width` characters: whole, or its beginning and its end (which names
// the program's own folder) around "...".
std::string Shortened(const std::string& path, int width) {
  const auto room = static_cast<std::size_t>(std::max(width, 5));
  if (path.size() <= room) {
    return path;
  }
  const std::size_t head = (room - 3) / 3;
  const std::size_t tail = room - 3 - head;
  return path.substr(0, head) + "..." + path.substr(path.size() - tail);
}

// A label with its folder: on one line where both fit, else the folder on a line of its own.
void AddFolder(std::vector<std::string>& lines, std::string_view label, const std::string& folder,
               int columns) {
  const std::string path = ShownCharacters(folder);
  if (label.size() + 1 + path.size() <= static_cast<std::size_t>(columns)) {
    lines.push_back(std::string(label) + " " + path);
    return;
  }
  for (std::string& line : Indented(label, columns)) {
    lines.push_back(std::move(line));
  }
  lines.push_back(std::string(kIndent, ' ') + Shortened(path, columns - kIndent));
}

} // namespace

std::vector<std::string> HelpLines(const HelpFolders& folders, int columns, int rows) {
  std::vector<std::string> lines;
  std::vector<std::size_t> breaks; // where a blank line goes between two parts
  auto add = [&](std::string_view text) {
    for (std::string& line : Indented(text, columns)) {
      lines.push_back(std::move(line));
    }
  };
  add(kHeading);
  breaks.push_back(lines.size());
  for (std::string_view keys : kKeys) {
    add(keys);
  }
  breaks.push_back(lines.size());
  if (!folders.screenshots.empty()) {
    AddFolder(lines, "Screenshots are saved in", folders.screenshots, columns);
  }
  if (!folders.replays.empty()) {
    AddFolder(lines, "Each game's replay is kept in", folders.replays, columns);
  }
  add(kWatchReplay);
  if (lines.size() + breaks.size() <= static_cast<std::size_t>(rows)) {
    for (auto at = breaks.rbegin(); at != breaks.rend(); ++at) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*at), std::string());
    }
  }
  return lines;
}

namespace {

struct PanelMetrics {
  int scale, padding, margin, glyphWidth, lineHeight, columns, rows;
};

PanelMetrics MetricsFor(const PictureBox& box) {
  PanelMetrics m{};
  m.scale = MessageScale(box);
  m.padding = 4 * m.scale;
  m.margin = 4 * m.scale;
  m.glyphWidth = kMessageGlyphWidth * m.scale;
  m.lineHeight = kMessageGlyphHeight * m.scale;
  m.columns = std::max(1, (box.width - 2 * m.margin - 2 * m.padding) / m.glyphWidth);
  m.rows = std::max(1, (box.height - 2 * m.margin - 2 * m.padding) / m.lineHeight);
  return m;
}

} // namespace

std::vector<std::string> HelpLinesFor(const PictureBox& box, const HelpFolders& folders) {
  const PanelMetrics m = MetricsFor(box);
  return HelpLines(folders, m.columns, m.rows);
}

SDL_Rect DrawHelp(SDL_Surface& target, const PictureBox& box, const HelpFolders& folders) {
  const PanelMetrics m = MetricsFor(box);
  const std::vector<std::string> lines = HelpLines(folders, m.columns, m.rows);
  std::size_t longest = 0;
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
  }
  const int width = static_cast<int>(longest) * m.glyphWidth + 2 * m.padding;
  const int height = static_cast<int>(lines.size()) * m.lineHeight + 2 * m.padding;
  const SDL_Rect band{box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width,
                      height};
  const SDL_Rect shaded = ShadeBand(target, band);
  const Uint32 white = SDL_MapRGB(target.format, 255, 255, 255);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DrawText(target, band.x + m.padding, band.y + m.padding + static_cast<int>(i) * m.lineHeight,
             lines[i], m.scale, white);
  }
  return shaded;
}

} // namespace gh
