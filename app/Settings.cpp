// The settings file read, written anew and updated in place, every other byte of it kept.
// SPDX-License-Identifier: MIT
#include "app/Settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <variant>

#include "app/UserFolders.h"
#include "host/SafeFiles.h"
#include "platform/PollRate.h"

namespace gh {
namespace {

// A lowered copy, so that names and words match whatever their case. Each char goes to
// std::tolower as unsigned char because a negative value there is undefined behaviour.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// The text as it may be shown on one line of standard error: bytes that are not printable
// ASCII as "?", and at most a line's worth of it.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMostShown = 40;
  std::string shown;
  for (const char c : text.substr(0, kMostShown)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  return text.size() > kMostShown ? shown + "..." : shown;
}

// The line feed is left out because ReadText has already split on it. The carriage return is in,
// which keeps the CR of a CR LF line out of names and values.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text, not a copy, so it holds only as long as that text
// does. A text of blanks alone comes back empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Takes the word in any case; none for anything else, the empty text included, so that the caller
// can report it.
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

// The whole text must be the number: "80%" stops std::from_chars at the "%", before end, and gives
// none. So do a leading "+", a number too big for int, and one outside low to high (both ends are
// allowed).
std::optional<int> IntFrom(std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// A setting of the file: a flag, a whole number in a range (one that may be left out: a
// place), the scaling's word, or a text. integer_scale, the older word for the scaling, is a
// flag that sets it.
struct Key {
  // In lower case, since ReadOne compares it with the lowered name from the file.
  const char* name;
  // Which of the member pointers is set tells the key's kind. SetOne, ValueText, SameValue and
  // CopyValue each pick their branch by it, so a new kind of key needs a branch in all four.
  bool Settings::*flag = nullptr;
  int Settings::*number = nullptr;
  int low = 0;
  int high = 0;
  std::optional<int> Settings::*place = nullptr;
  Scaling Settings::*scaling = nullptr;
  std::string Settings::*text = nullptr;
  // Set together with scaling, so code that treats the two keys differently must test this one
  // first.
  bool integerScale = false;
};

// The position in this table is also the index into Reading::counting, and the order in which
// UpdatedSettingsText appends keys the file lacks. scaling and integer_scale share one field, so a
// change to or from integer is a change of both.
constexpr std::array<Key, 12> kKeys = {{
    {.name = "fullscreen", .flag = &Settings::fullscreen},
    {.name = "scaling", .scaling = &Settings::scaling},
    {.name = "integer_scale", .scaling = &Settings::scaling, .integerScale = true},
    {.name = "volume", .number = &Settings::volume, .low = 0, .high = 100},
    {.name = "pause_when_inactive", .flag = &Settings::pauseWhenInactive},
    {.name = "window_width",
     .number = &Settings::windowWidth,
     .low = kMinWindowSide,
     .high = kMaxWindowSide},
    {.name = "window_height",
     .number = &Settings::windowHeight,
     .low = kMinWindowSide,
     .high = kMaxWindowSide},
    {.name = "window_x",
     .low = -kMaxWindowPlace,
     .high = kMaxWindowPlace,
     .place = &Settings::windowX},
    {.name = "window_y",
     .low = -kMaxWindowPlace,
     .high = kMaxWindowPlace,
     .place = &Settings::windowY},
    {.name = "maximized", .flag = &Settings::maximised},
    {.name = "screenshot_folder", .text = &Settings::screenshotFolder},
    {.name = "scoreboard", .text = &Settings::scoreboard},
}};

// Sets the key from the value; the reason when the value does not do.
std::string SetOne(Settings& settings, const Key& key, std::string_view value) {
  // A text takes any value, even an empty one, so it has no reason to give. In the other branches
  // a value that fails leaves settings as they were.
  if (key.text != nullptr) {
    settings.*key.text = std::string(value);
    return {};
  }
  // Must come before the test of key.scaling, which is set for this key too and would ask for a
  // scaling's word instead of a flag.
  if (key.integerScale) {
    if (const std::optional<bool> parsed = BoolFrom(value)) {
      Scaling& scaling = settings.*key.scaling;
      // True always gives integer. False only takes integer away: integer becomes sharp, while a
      // nearest set by an earlier line stays nearest.
      scaling =
          *parsed ? Scaling::Integer : (scaling == Scaling::Integer ? Scaling::Sharp : scaling);
      return {};
    }
    return std::string(key.name) + " is true or false, not '" + Shown(value) + "'";
  }
  if (key.scaling != nullptr) {
    if (const std::optional<Scaling> parsed = ScalingNamed(Lowered(value))) {
      settings.*key.scaling = *parsed;
      return {};
    }
    return std::string(key.name) + " is sharp, nearest or integer, not '" + Shown(value) + "'";
  }
  if (key.place != nullptr) {
    if (const std::optional<int> parsed = IntFrom(value, key.low, key.high)) {
      settings.*key.place = *parsed;
      return {};
    }
    return std::string(key.name) + " is a whole number from " + std::to_string(key.low) + " to " +
           std::to_string(key.high) + ", not '" + Shown(value) + "'";
  }
  if (key.flag != nullptr) {
    if (const std::optional<bool> parsed = BoolFrom(value)) {
      settings.*key.flag = *parsed;
      return {};
    }
    return std::string(key.name) + " is true or false, not '" + Shown(value) + "'";
  }
  // What is left is a plain number: a table entry with no other kind must have its number pointer
  // set, or this would go through a null member pointer.
  if (const std::optional<int> parsed = IntFrom(value, key.low, key.high)) {
    settings.*key.number = *parsed;
    return {};
  }
  return std::string(key.name) + " is a whole number from " + std::to_string(key.low) + " to " +
         std::to_string(key.high) + ", not '" + Shown(value) + "'";
}

// One line as read: where its value stands in the whole text, for the pairs taken.
struct ReadLine {
  int number = 0;
  const Key* key = nullptr; // a pair that was taken
  // Byte offsets from the start of the whole text, a byte order mark included, with valueEnd one
  // past the last byte. UpdatedSettingsText replaces just this range.
  std::size_t valueStart = 0;
  std::size_t valueEnd = 0;
};

struct Reading {
  Settings settings;
  std::vector<SettingsProblem> problems;
  // For each key, the line that counts; none when no line set it.
  std::array<std::optional<ReadLine>, kKeys.size()> counting{};
  bool crlf = false; // the first line ends in CR LF
};

// The end of a value: the first # or ; after a blank, or the end of the line.
std::size_t ValueEnd(std::string_view line, std::size_t from) {
  // "a#b" stays whole, while "a #b" ends before the "#". A value may thus be empty: in "volume = #
  // loud" the search starts on the "#", which has a blank before it.
  for (std::size_t at = from; at < line.size(); ++at) {
    if ((line[at] == '#' || line[at] == ';') && at > 0 && IsBlank(line[at - 1])) {
      return at;
    }
  }
  return line.size();
}

// Reads one line (without its line feed) that starts at offset in the whole text.
void ReadOne(Reading& reading, std::string_view line, std::size_t offset, int number) {
  auto problem = [&](std::string reason) {
    reading.problems.push_back({number, std::move(reason)});
  };
  const std::string_view content = Trimmed(line);
  // The trimmed content only serves to tell what kind of line this is; the pair below is cut from
  // the untrimmed line.
  if (content.empty() || content.front() == '#' || content.front() == ';') {
    return;
  }
  if (content.front() == '[') {
    // Never empty: content starts with "[", and ValueEnd does not stop at index 0. That makes
    // back() valid, and a lone "[" fails the next test, so the substr after it has at least two
    // characters to work on.
    const std::string_view header = Trimmed(content.substr(0, ValueEnd(content, 0)));
    if (header.back() != ']') {
      problem("not a 'key = value' line");
    } else if (Lowered(Trimmed(header.substr(1, header.size() - 2))) != "glimmerhunter") {
      problem("sections mean nothing in this file ('" + Shown(header) +
              "'); the keys after it count as any other");
    }
    // A line that starts with "[" is never read as a pair, even when it holds a "=".
    return;
  }
  const std::size_t separator = line.find_first_of("=:");
  const std::string_view name =
      separator == std::string_view::npos ? std::string_view() : Trimmed(line.substr(0, separator));
  // Covers both a line without a separator and one with nothing before it, such as "= 5".
  if (name.empty()) {
    problem("not a 'key = value' line");
    return;
  }
  // Counted in the raw line and not in content, whose leading blanks are gone; otherwise offset +
  // start would point at the wrong byte of the file.
  std::size_t start = separator + 1;
  while (start < line.size() && IsBlank(line[start])) {
    ++start;
  }
  std::size_t end = ValueEnd(line, start);
  // Drops the blanks between the value and a comment or the line's end, the CR among them, so that
  // a later replacement leaves them in place.
  while (end > start && IsBlank(line[end - 1])) {
    --end;
  }
  const std::string_view value = line.substr(start, end - start);
  const std::string lowered = Lowered(name);
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    if (lowered != kKeys[k].name) {
      continue;
    }
    // A value that does not do leaves counting as it was: an earlier good line for the same key
    // still holds, and is the one updated later.
    if (std::string reason = SetOne(reading.settings, kKeys[k], value); !reason.empty()) {
      problem(std::move(reason));
      return;
    }
    if (const std::optional<ReadLine>& earlier = reading.counting[k]) {
      reading.problems.push_back({earlier->number, std::string(kKeys[k].name) +
                                                       " is set again on line " +
                                                       std::to_string(number) + ", which counts"});
    }
    reading.counting[k] = ReadLine{number, &kKeys[k], offset + start, offset + end};
    return;
  }
  problem("unknown setting '" + Shown(name) + "'");
}

Reading ReadText(std::string_view text) {
  Reading reading;
  std::size_t offset = 0;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Skipped so that the mark does not become part of the first key's name. Offsets still count
  // from the start of text, so the first line begins at 3.
  if (text.starts_with(kByteOrderMark)) {
    offset = kByteOrderMark.size();
  }
  const std::size_t firstEnd = text.find('\n');
  // Only the first line decides, and only if it ends in a line feed; firstEnd > 0 keeps the look
  // at the byte before it inside the text.
  reading.crlf = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
  int number = 0;
  while (offset < text.size()) {
    // A last line without a line feed ends at the text's size, since find gives npos there. offset
    // then goes one past the size and the loop ends; a text that ends in a line feed gives no
    // extra empty line.
    const std::size_t end = std::min(text.find('\n', offset), text.size());
    ReadOne(reading, text.substr(offset, end - offset), offset, ++number);
    offset = end + 1;
  }
  // Needed because a repeated key adds a problem for an earlier line after later ones were noted.
  // Being stable, the sort keeps problems of the same line in the order found.
  std::stable_sort(
      reading.problems.begin(), reading.problems.end(),
      [](const SettingsProblem& a, const SettingsProblem& b) { return a.line < b.line; });
  return reading;
}

// A flag in the words the player used for it (yes/no, on/off, 1/0, true/false), in their case.
std::string FlagText(bool value, std::string_view old) {
  static constexpr std::array<std::pair<const char*, const char*>, 4> kWords = {
      {{"true", "false"}, {"yes", "no"}, {"on", "off"}, {"1", "0"}}};
  const std::string lowered = Lowered(old);
  // Stands when old is none of the known words, as for a key that is being added, where old is
  // empty.
  std::string word = value ? "true" : "false";
  for (const auto& [yes, no] : kWords) {
    if (lowered == yes || lowered == no) {
      word = value ? yes : no;
    }
  }
  // "YES" turns into "NO" and "Yes" into "No". The check for empty matters: all_of is true of
  // nothing, and an added flag would come out as "TRUE". Digits count as upper case, which toupper
  // leaves alone.
  const bool upper = !old.empty() && std::all_of(old.begin(), old.end(), [](unsigned char c) {
    return !std::isalpha(c) || std::isupper(c);
  });
  const bool capital = !upper && !old.empty() && std::isupper(static_cast<unsigned char>(old[0]));
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (upper || (capital && i == 0)) {
      word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
    }
  }
  return word;
}

// The value as the file is to hold it, by the same order of tests as SetOne. old is the text it
// replaces, used for flags only, and empty for a key that is added.
std::string ValueText(const Key& key, const Settings& settings, std::string_view old) {
  if (key.text != nullptr) {
    return settings.*key.text;
  }
  if (key.integerScale) {
    return FlagText(settings.*key.scaling == Scaling::Integer, old);
  }
  if (key.scaling != nullptr) {
    return NameOf(settings.*key.scaling);
  }
  if (key.place != nullptr) {
    // UpdatedSettingsText asks only for keys that SameValue found different, and a place without a
    // value never is, so the 0 is not written by it.
    return std::to_string((settings.*key.place).value_or(0));
  }
  return key.flag != nullptr ? FlagText(settings.*key.flag, old)
                             : std::to_string(settings.*key.number);
}

// b is what is to be kept; a place it does not know keeps the file's.
bool SameValue(const Key& key, const Settings& a, const Settings& b) {
  // The two sides are not alike: an unknown place or window size in b counts as the same, but one
  // in a does not. Swapping the arguments would change the result.
  if (key.text != nullptr) {
    return a.*key.text == b.*key.text;
  }
  if (key.integerScale) {
    // Only whether it is integer matters here, so a change from sharp to nearest touches the
    // scaling key and leaves an integer_scale line alone.
    return (a.*key.scaling == Scaling::Integer) == (b.*key.scaling == Scaling::Integer);
  }
  if (key.scaling != nullptr) {
    return a.*key.scaling == b.*key.scaling;
  }
  if (key.place != nullptr) {
    return !(b.*key.place).has_value() || a.*key.place == b.*key.place;
  }
  if (key.number != nullptr && b.*key.number == 0 && key.low > 0) {
    return true; // a window size not known yet (a volume of 0 is a volume)
  }
  return key.flag != nullptr ? a.*key.flag == b.*key.flag : a.*key.number == b.*key.number;
}

// Sets the key's value in to as it is in from.
void CopyValue(const Key& key, const Settings& from, Settings& to) {
  if (key.text != nullptr) {
    to.*key.text = from.*key.text;
  } else if (key.scaling != nullptr) {
    to.*key.scaling = from.*key.scaling;
  } else if (key.place != nullptr) {
    to.*key.place = from.*key.place;
  } else if (key.flag != nullptr) {
    to.*key.flag = from.*key.flag;
  } else {
    to.*key.number = from.*key.number;
  }
}

// now with the values that differ from before to after set as after has them.
Settings WithChanges(Settings now, const Settings& before, const Settings& after) {
  // With volume 80 before and 60 after, and a file that now says 70 and has a new screenshot
  // folder, the result has volume 60 and keeps the new folder.
  for (const Key& key : kKeys) {
    if (!SameValue(key, before, after)) {
      CopyValue(key, after, now);
    }
  }
  return now;
}

// Why a file could not be read, from the line that says so.
std::string ReasonOf(const std::string& unreadable, const std::filesystem::path& file) {
  // Takes the lead off so that the caller can put its own "cannot write" in front without naming
  // the file twice. A line with another lead is returned whole.
  const std::string lead = "cannot read " + file.string() + ": ";
  return unreadable.starts_with(lead) ? unreadable.substr(lead.size()) : unreadable;
}

} // namespace

// Adds to problems without clearing it. A key that is missing or has a bad value keeps its default
// from Settings.
Settings ParseSettings(std::string_view text, std::vector<SettingsProblem>& problems) {
  Reading reading = ReadText(text);
  problems.insert(problems.end(), reading.problems.begin(), reading.problems.end());
  return reading.settings;
}

// When no value differs, the text comes back byte for byte, which WriteSettingsFile relies on to
// see that there is nothing to write. For a key set twice only the line that counts is changed.
std::string UpdatedSettingsText(std::string_view text, const Settings& settings) {
  const Reading reading = ReadText(text);
  // Changed where they stand, from the last line backwards so that the offsets hold.
  std::vector<std::pair<ReadLine, std::string>> changes;
  std::string added;
  const std::string lineEnd = reading.crlf ? "\r\n" : "\n";
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    if (SameValue(kKeys[k], reading.settings, settings)) {
      continue;
    }
    if (const std::optional<ReadLine>& line = reading.counting[k]) {
      const std::string_view old = text.substr(line->valueStart, line->valueEnd - line->valueStart);
      changes.emplace_back(*line, ValueText(kKeys[k], settings, old));
    } else {
      added += std::string(kKeys[k].name) + " = " + ValueText(kKeys[k], settings, {}) + lineEnd;
    }
  }
  // Turning "80" into "100" moves all that follows by one byte; going from the highest offset
  // down, the ranges still to be replaced lie before the change.
  std::sort(changes.begin(), changes.end(),
            [](const auto& a, const auto& b) { return a.first.valueStart > b.first.valueStart; });
  std::string updated(text);
  for (const auto& [line, value] : changes) {
    updated.replace(line.valueStart, line.valueEnd - line.valueStart, value);
  }
  if (!added.empty()) {
    // Without this a last line that has no line feed would run together with the first added key.
    if (!updated.empty() && updated.back() != '\n') {
      updated += lineEnd;
    }
    updated += added;
  }
  return updated;
}

// The text of a whole new file, used when there is none to update.
std::string SettingsText(const Settings& settings) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::string text;
  text += "# Glimmerhunter's settings: one \"key = value\" a line; lines starting with # are\n"
          "# comments. When the game ends it changes here only the values that changed (the\n"
          "# window's size and place, whether it was left maximised or fullscreen, the\n"
          "# volume), and keeps everything else.\n\n";
  text += "# Start in desktop fullscreen: true or false (Alt+Enter and F11 switch it).\n";
  text += std::string("fullscreen = ") + flag(settings.fullscreen) + "\n\n";
  text += "# How the picture is enlarged: sharp (as large as fits with its shape kept, every\n"
          "# pixel a whole number of times and only the edges smoothed), nearest (as large as\n"
          "# fits, each pixel from the nearest one) or integer (the largest whole multiple of\n"
          "# 640 x 480 that fits, black around it).\n";
  text += std::string("scaling = ") + NameOf(settings.scaling) + "\n\n";
  text += "# Sound volume in percent, 0-100, on a decibel scale: each 10 below 100 is 4 dB\n"
          "# quieter (F8 and F9 change it).\n";
  text += "volume = " + std::to_string(settings.volume) + "\n\n";
  text += "# Stop the game while its window is in the background or minimised: true or false.\n";
  text += std::string("pause_when_inactive = ") + flag(settings.pauseWhenInactive) + "\n\n";
  text += "# The window's size in pixels and its place on the desktop (its frame's top left\n"
          "# corner) when it is neither fullscreen nor maximised (without them the first\n"
          "# start picks a size and the desktop a place), and whether it was left maximised.\n";
  // A size of 0 means not known yet, and the key is left out rather than written as a value.
  if (settings.windowWidth > 0) {
    text += "window_width = " + std::to_string(settings.windowWidth) + "\n";
  }
  if (settings.windowHeight > 0) {
    text += "window_height = " + std::to_string(settings.windowHeight) + "\n";
  }
  // Written as a pair or not at all.
  if (settings.windowX && settings.windowY) {
    text += "window_x = " + std::to_string(*settings.windowX) + "\n";
    text += "window_y = " + std::to_string(*settings.windowY) + "\n";
  }
  text += std::string("maximized = ") + flag(settings.maximised) + "\n\n";
#ifdef _WIN32
  text += "# Where F12 saves its screenshots (~\\ for your user folder); empty for Glimmerhunter\n"
          "# in your Pictures folder.\n";
#else
  text += "# Where F12 saves its screenshots (~/ for the home folder); empty for Glimmerhunter\n"
          "# in the pictures folder (xdg-user-dir PICTURES, else ~/Pictures).\n";
#endif
  text += "screenshot_folder = " + settings.screenshotFolder + "\n\n";
  text += "# The scoreboard that F5 sends a game to after it ends (and --submit a replay):\n"
          "# its address, http://HOST:PORT or https://HOST; empty for none, and then the\n"
          "# game never opens a network connection.\n";
  text += "scoreboard = " + settings.scoreboard + "\n";
#ifdef _WIN32
  // In Windows' own line ends, for the editors that know no other.
  std::string crlf;
  // The text above is built with bare line feeds, so each one becomes CR LF here.
  for (const char c : text) {
    crlf += c == '\n' ? "\r\n" : std::string(1, c);
  }
  return crlf;
#else
  return text;
#endif
}

// Compares exactly, so the caller lowers the word first, as SetOne does.
std::optional<Scaling> ScalingNamed(std::string_view word) {
  for (Scaling scaling : {Scaling::Sharp, Scaling::Nearest, Scaling::Integer}) {
    if (word == NameOf(scaling)) {
      return scaling;
    }
  }
  return std::nullopt;
}

// The same words serve for reading, through ScalingNamed, and for writing, so what is written can
// be read back.
const char* NameOf(Scaling scaling) {
  switch (scaling) {
  case Scaling::Sharp: return "sharp";
  case Scaling::Nearest: return "nearest";
  case Scaling::Integer: return "integer";
  }
  // Reached only by a value that is none of the three.
  return "sharp";
}

std::filesystem::path SettingsFileIn(const std::filesystem::path& configHome) {
  return configHome / kProgramFolder / "settings.ini";
}

SettingsFile ReadSettingsFile(const std::filesystem::path& file, FileCalls& calls) {
  SettingsFile read;
  FileReading reading = ReadFileSafely(file.string(), kMaxSettingsBytes, calls);
  switch (reading.outcome) {
  case FileReading::Outcome::Missing: read.state = SettingsFile::State::Missing; break;
  case FileReading::Outcome::Refused:
    read.state = SettingsFile::State::Unreadable;
    read.unreadable = reading.failure.message;
    break;
  case FileReading::Outcome::Read:
    read.state = SettingsFile::State::Read;
    // Parsed before the bytes are moved into read.text; the other way round there would be nothing
    // dependable left to parse.
    read.settings = ParseSettings(reading.bytes, read.problems);
    read.text = std::move(reading.bytes);
    break;
  }
  return read;
}

bool WriteSettingsFile(const std::filesystem::path& file, const SettingsFile& stored,
                       const Settings& settings, std::string& failure, FileCalls& calls) {
  // Counts as success and leaves failure alone: the values this run changed are not stored.
  if (stored.state == SettingsFile::State::Unreadable) {
    return true; // the player's file, whatever it holds
  }
  // What earlier writes left behind goes, whether or not this one writes.
  if (std::string real; FollowLinks(file.string(), real, calls) == 0) {
    RemoveLeftovers(real, calls);
  }
  // Compared with the text as first read, so a run that changed nothing does not read the file
  // again. If there was no file at the start this does not apply, and one is made even with no
  // changes.
  if (stored.state == SettingsFile::State::Read &&
      UpdatedSettingsText(stored.text, settings) == stored.text) {
    return true;
  }
  // The values this run changed, laid over the file as it is now: the player may have edited
  // it while the game ran, and those edits stay.
  const SettingsFile now = ReadSettingsFile(file, calls);
  std::string text;
  switch (now.state) {
  case SettingsFile::State::Unreadable:
    failure = "cannot write " + file.string() + ": " + ReasonOf(now.unreadable, file);
    return false;
  case SettingsFile::State::Missing:
    // Also the case of a file removed while the game ran: only what this run changed is laid over
    // the defaults, and the removed file's other values do not come back.
    text = SettingsText(WithChanges(Settings{}, stored.settings, settings));
    break;
  case SettingsFile::State::Read:
    text = UpdatedSettingsText(now.text, WithChanges(now.settings, stored.settings, settings));
    if (text == now.text) {
      return true;
    }
    break;
  }
  // The same limit that ReadSettingsFile reads with, so a file is not made too large for the next
  // start.
  if (text.size() > kMaxSettingsBytes) {
    failure = "cannot write " + file.string() + ": it would be larger than " +
              std::to_string(kMaxSettingsBytes / 1024) + " KB";
    return false;
  }
  // A file that is missing is only ever made, never written over: one that appeared since is
  // the player's.
  FileFailure failed;
  const bool made = now.state == SettingsFile::State::Missing;
  // The folder comes first, since the file cannot be made without it; if that fails, the write is
  // not tried and failed holds the folder's failure.
  if (!MakeDirectories(file.parent_path().string(), failed, calls) ||
      !WriteFileSafely(file.string(), text, failed, {.replaceExisting = !made}, calls)) {
    // The file that appeared in the meantime stays as it is, and this run's changes are dropped
    // without a failure.
    if (made && failed.error == EEXIST) {
      return true;
    }
    failure = failed.message;
    return false;
  }
  return true;
}

std::string EnvironmentProblem(const EnvironmentLookup& environment) {
  const std::optional<std::string> rate = environment("GLIMMERHUNTER_POLL_RATE");
  // Not set, or a rate that PollRateFrom takes: no problem, told by the empty string.
  if (!rate || PollRateFrom(*rate)) {
    return {};
  }
  char range[96];
  std::snprintf(range, sizeof range, "0 (no pace) or a number of polls a second from %g to %g",
                kLowestPollRate, kHighestPollRate);
  return std::string("GLIMMERHUNTER_POLL_RATE is ") + range + ", not '" + Shown(*rate) +
         "'; the default " + std::to_string(static_cast<int>(kDefaultPollRate)) + " holds";
}

} // namespace gh
