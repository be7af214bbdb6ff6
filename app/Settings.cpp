#include "app/Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <ini.h>

namespace gh {
namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::optional<bool> BoolFrom(std::string_view text) {
  const std::string word = Lowered(text);
  for (const char* yes : {"true", "yes", "on", "1"}) {
    if (word == yes) {
      return true;
    }
  }
  for (const char* no : {"false", "no", "off", "0"}) {
    if (word == no) {
      return false;
    }
  }
  return std::nullopt;
}

std::optional<int> IntFrom(std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// One key = value pair, as inih hands it over.
struct LineReading {
  Settings* settings = nullptr;
  std::string problem; // empty when the pair was taken
};

std::string SetOne(Settings& settings, std::string_view key, std::string_view value) {
  const std::string name = Lowered(key);
  auto setBool = [&](bool& target) -> std::string {
    if (std::optional<bool> parsed = BoolFrom(value)) {
      target = *parsed;
      return {};
    }
    return name + " is true or false, not '" + std::string(value) + "'";
  };
  auto setInt = [&](int& target, int low, int high) -> std::string {
    if (std::optional<int> parsed = IntFrom(value, low, high)) {
      target = *parsed;
      return {};
    }
    return name + " is a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           ", not '" + std::string(value) + "'";
  };
  if (name == "fullscreen") {
    return setBool(settings.fullscreen);
  }
  if (name == "integer_scale") {
    return setBool(settings.integerScale);
  }
  if (name == "volume") {
    return setInt(settings.volume, 0, 100);
  }
  if (name == "pause_when_inactive") {
    return setBool(settings.pauseWhenInactive);
  }
  if (name == "window_width") {
    return setInt(settings.windowWidth, kMinWindowSide, kMaxWindowSide);
  }
  if (name == "window_height") {
    return setInt(settings.windowHeight, kMinWindowSide, kMaxWindowSide);
  }
  return "unknown setting '" + std::string(key) + "'";
}

int TakePair(void* user, const char* /*section*/, const char* name, const char* value) {
  auto* reading = static_cast<LineReading*>(user);
  reading->problem = SetOne(*reading->settings, name, value);
  return reading->problem.empty() ? 1 : 0;
}

} // namespace

Settings ParseSettings(std::string_view text, std::vector<SettingsProblem>& problems) {
  Settings settings;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string line(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    // inih reads the text one line at a time, so that every bad line is found and a line
    // never continues the one before it.
    LineReading reading{&settings, {}};
    if (ini_parse_string(line.c_str(), TakePair, &reading) != 0) {
      problems.push_back(
          {number, reading.problem.empty() ? "not a 'key = value' line" : reading.problem});
    }
  }
  return settings;
}

std::string SettingsText(const Settings& settings) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::string text;
  text += "# Glimmerhunter's settings: one \"key = value\" a line; lines starting with # are\n"
          "# comments. The game rewrites this file when it ends, keeping the window's size\n"
          "# and whether it was left fullscreen.\n\n";
  text += "# Start in desktop fullscreen: true or false (Alt+Enter and F11 switch it).\n";
  text += std::string("fullscreen = ") + flag(settings.fullscreen) + "\n\n";
  text += "# true: the picture at the largest whole multiple of 640 x 480 that fits;\n"
          "# false: as large as fits with its shape kept.\n";
  text += std::string("integer_scale = ") + flag(settings.integerScale) + "\n\n";
  text += "# Sound volume in percent, 0-100.\n";
  text += "volume = " + std::to_string(settings.volume) + "\n\n";
  text += "# Stop the game while its window is in the background or minimised: true or false.\n";
  text += std::string("pause_when_inactive = ") + flag(settings.pauseWhenInactive) + "\n\n";
  text += "# The window's size in pixels when it is not fullscreen.\n";
  text += "window_width = " + std::to_string(settings.windowWidth) + "\n";
  text += "window_height = " + std::to_string(settings.windowHeight) + "\n";
  return text;
}

std::filesystem::path SettingsFileIn(const std::filesystem::path& configHome) {
  return configHome / "glimmerhunter" / "settings.ini";
}

SettingsFile ReadSettingsFile(const std::filesystem::path& file) {
  SettingsFile read;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return read;
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return read;
  }
  read.settings = ParseSettings(text, read.problems);
  read.text = std::move(text);
  return read;
}

bool WriteSettingsFile(const std::filesystem::path& file, const Settings& settings,
                       const std::optional<std::string>& textNow, std::string& failure) {
  const std::string text = SettingsText(settings);
  if (textNow == text) {
    return true;
  }
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  const std::filesystem::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      failure = "cannot write " + temporary.string() + ": " + std::strerror(errno);
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    failure = "cannot write " + file.string() + ": " + error.message();
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

} // namespace gh
