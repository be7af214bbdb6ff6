#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gh {

// The lasting settings of the desktop program; the defaults are the plain window of old.
struct Settings {
  bool fullscreen = false;
  bool integerScale = false;
  int volume = 100; // percent, 0-100
  bool pauseWhenInactive = true;
  int windowWidth = 640;
  int windowHeight = 480;

  bool operator==(const Settings&) const = default;
};

// The window sizes the settings take, in pixels.
inline constexpr int kMinWindowSide = 64;
inline constexpr int kMaxWindowSide = 16384;

// A line of the settings text that was left out, and why.
struct SettingsProblem {
  int line = 0; // from 1
  std::string reason;
};

// Reads "key = value" lines over the defaults; blank lines and comments (from # or ;) are
// passed over. A line that is not a known key with a valid value is left out and listed.
Settings ParseSettings(std::string_view text, std::vector<SettingsProblem>& problems);

// The settings as the file keeps them: every key with its value, each explained.
std::string SettingsText(const Settings& settings);

// The settings file of the user: glimmerhunter/settings.ini in the config folder.
std::filesystem::path SettingsFileIn(const std::filesystem::path& configHome);

// The settings file as it was read.
struct SettingsFile {
  Settings settings;
  std::optional<std::string> text; // none when the file could not be read (or is missing)
  std::vector<SettingsProblem> problems;
};

SettingsFile ReadSettingsFile(const std::filesystem::path& file);

// Writes the file (making its folder), unless it already holds exactly that text: written
// beside it and renamed over it, so a failure leaves the old file whole. Returns false with
// the reason when it cannot be written.
bool WriteSettingsFile(const std::filesystem::path& file, const Settings& settings,
                       const std::optional<std::string>& textNow, std::string& failure);

} // namespace gh
