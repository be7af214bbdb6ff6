// The desktop program's lasting settings, and their file: read, written and updated in place.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/UserFolders.h"
#include "host/FileCalls.h"

namespace gh {

// How the picture is enlarged: sharp (whole multiples, then smoothed to the size), nearest
// pixel, or only by the largest whole multiple that fits.
enum class Scaling { Sharp, Nearest, Integer };

// The word for a scaling in the settings file and on the command line; none for another.
std::optional<Scaling> ScalingNamed(std::string_view word);
const char* NameOf(Scaling scaling);

// The lasting settings of the desktop program; the defaults are the plain window of old.
struct Settings {
  bool fullscreen = false;
  Scaling scaling = Scaling::Sharp;
  int volume = 100; // percent, 0-100
  bool pauseWhenInactive = true;
  // The window's size and place when neither fullscreen nor maximised; a size of 0 is none
  // remembered yet (the first start picks one), and no place lets the desktop choose.
  int windowWidth = 0;
  int windowHeight = 0;
  std::optional<int> windowX{};
  std::optional<int> windowY{};
  bool maximised = false;
  // Where F12 saves its screenshots; empty for the pictures folder's Glimmerhunter.
  std::string screenshotFolder{};
  // The scoreboard F5 and --submit send games to (http:// or https://); empty for none, and
  // then the program never opens a network connection.
  std::string scoreboard{};

  bool operator==(const Settings&) const = default;
};

// The window sizes and places the settings take, in pixels.
inline constexpr int kMinWindowSide = 64;
inline constexpr int kMaxWindowSide = 16384;
inline constexpr int kMaxWindowPlace = 65535;

// A settings file larger than this is not read (nor written).
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// A line of the settings text that was left out, and why.
struct SettingsProblem {
  int line = 0; // from 1
  std::string reason;
};

// Reads "key = value" lines (or "key: value") over the defaults, lines of any length. Blank
// lines, comments (a line starting with # or ;) and a comment after a value (# or ; after a
// blank) are passed over, as is the header [glimmerhunter]. A line that is not a known key
// with a valid value is left out and listed; of a key set twice the last line counts and the
// earlier one is listed. The list is in the order of the lines.
Settings ParseSettings(std::string_view text, std::vector<SettingsProblem>& problems);

// The settings as a new file keeps them: every key with its value, each explained, in the
// system's own text (CR LF line ends on Windows).
std::string SettingsText(const Settings& settings);

// The text with the values that differ from settings changed where they stand, and keys it
// lacks added at its end; every other byte (comments, blank lines, unknown keys, bad lines,
// sections, the order of the lines) is kept. The text itself when nothing differs.
std::string UpdatedSettingsText(std::string_view text, const Settings& settings);

// The settings file of the user: glimmerhunter/settings.ini in the config folder.
std::filesystem::path SettingsFileIn(const std::filesystem::path& configHome);

// The settings file as it was read.
struct SettingsFile {
  enum class State {
    Missing,    // no file (yet): the defaults, and the file is made at the end
    Read,       // read: its settings and its text
    Unreadable, // there, but it could not be read: the defaults, and the file is left alone
  };
  State state = State::Missing;
  Settings settings;
  std::string text;
  std::vector<SettingsProblem> problems;
  std::string unreadable; // Unreadable: the one line why
};

// Reads the file safely (host/SafeFiles.h): a regular file of at most kMaxSettingsBytes,
// never waiting on it.
SettingsFile ReadSettingsFile(const std::filesystem::path& file,
                              FileCalls& calls = HostFileCalls());

// Keeps the settings in the file: the values that differ between stored (the file as it was
// read at the start) and settings are laid over the file as it is now, read again, so that
// what the player changed in it meanwhile stays. A missing file is made (with its folder)
// with every setting explained; a file that is there gets those values in place
// (UpdatedSettingsText), and is not written when none changed; a file that was unreadable at
// the start is never written, one that is unreadable now is not written and said so. Written
// safely, so a failure leaves the old file whole; what an earlier write left behind goes.
// Returns false with the reason when it cannot be written.
bool WriteSettingsFile(const std::filesystem::path& file, const SettingsFile& stored,
                       const Settings& settings, std::string& failure,
                       FileCalls& calls = HostFileCalls());

// The environment's setting for the game that cannot be used (GLIMMERHUNTER_POLL_RATE out of
// its range, or no number), as a line that says so; empty when it can. The default holds then.
std::string EnvironmentProblem(const EnvironmentLookup& environment);

} // namespace gh
