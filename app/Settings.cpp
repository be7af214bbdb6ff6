#include "app/Settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <variant>

#include "host/SafeFiles.h"

namespace gh {
namespace {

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

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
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

// A setting of the file: a flag, or a whole number in a range.
struct Key {
  const char* name;
  bool Settings::*flag = nullptr;
  int Settings::*number = nullptr;
  int low = 0;
  int high = 0;
};

constexpr std::array<Key, 6> kKeys = {{
    {"fullscreen", &Settings::fullscreen},
    {"integer_scale", &Settings::integerScale},
    {"volume", nullptr, &Settings::volume, 0, 100},
    {"pause_when_inactive", &Settings::pauseWhenInactive},
    {"window_width", nullptr, &Settings::windowWidth, kMinWindowSide, kMaxWindowSide},
    {"window_height", nullptr, &Settings::windowHeight, kMinWindowSide, kMaxWindowSide},
}};

// Sets the key from the value; the reason when the value does not do.
std::string SetOne(Settings& settings, const Key& key, std::string_view value) {
  if (key.flag != nullptr) {
    if (const std::optional<bool> parsed = BoolFrom(value)) {
      settings.*key.flag = *parsed;
      return {};
    }
    return std::string(key.name) + " is true or false, not '" + Shown(value) + "'";
  }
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
  if (content.empty() || content.front() == '#' || content.front() == ';') {
    return;
  }
  if (content.front() == '[') {
    const std::string_view header = Trimmed(content.substr(0, ValueEnd(content, 0)));
    if (header.back() != ']') {
      problem("not a 'key = value' line");
    } else if (Lowered(Trimmed(header.substr(1, header.size() - 2))) != "glimmerhunter") {
      problem("sections mean nothing in this file ('" + Shown(header) +
              "'); the keys after it count as any other");
    }
    return;
  }
  const std::size_t separator = line.find_first_of("=:");
  const std::string_view name =
      separator == std::string_view::npos ? std::string_view() : Trimmed(line.substr(0, separator));
  if (name.empty()) {
    problem("not a 'key = value' line");
    return;
  }
  std::size_t start = separator + 1;
  while (start < line.size() && IsBlank(line[start])) {
    ++start;
  }
  std::size_t end = ValueEnd(line, start);
  while (end > start && IsBlank(line[end - 1])) {
    --end;
  }
  const std::string_view value = line.substr(start, end - start);
  const std::string lowered = Lowered(name);
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    if (lowered != kKeys[k].name) {
      continue;
    }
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
  if (text.starts_with(kByteOrderMark)) {
    offset = kByteOrderMark.size();
  }
  const std::size_t firstEnd = text.find('\n');
  reading.crlf = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
  int number = 0;
  while (offset < text.size()) {
    const std::size_t end = std::min(text.find('\n', offset), text.size());
    ReadOne(reading, text.substr(offset, end - offset), offset, ++number);
    offset = end + 1;
  }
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
  std::string word = value ? "true" : "false";
  for (const auto& [yes, no] : kWords) {
    if (lowered == yes || lowered == no) {
      word = value ? yes : no;
    }
  }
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

std::string ValueText(const Key& key, const Settings& settings, std::string_view old) {
  return key.flag != nullptr ? FlagText(settings.*key.flag, old)
                             : std::to_string(settings.*key.number);
}

bool SameValue(const Key& key, const Settings& a, const Settings& b) {
  return key.flag != nullptr ? a.*key.flag == b.*key.flag : a.*key.number == b.*key.number;
}

} // namespace

Settings ParseSettings(std::string_view text, std::vector<SettingsProblem>& problems) {
  Reading reading = ReadText(text);
  problems.insert(problems.end(), reading.problems.begin(), reading.problems.end());
  return reading.settings;
}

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
  std::sort(changes.begin(), changes.end(),
            [](const auto& a, const auto& b) { return a.first.valueStart > b.first.valueStart; });
  std::string updated(text);
  for (const auto& [line, value] : changes) {
    updated.replace(line.valueStart, line.valueEnd - line.valueStart, value);
  }
  if (!added.empty()) {
    if (!updated.empty() && updated.back() != '\n') {
      updated += lineEnd;
    }
    updated += added;
  }
  return updated;
}

std::string SettingsText(const Settings& settings) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::string text;
  text += "# Glimmerhunter's settings: one \"key = value\" a line; lines starting with # are\n"
          "# comments. When the game ends it changes here only the values that changed (the\n"
          "# window's size, and whether it was left fullscreen), and keeps everything else.\n\n";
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
    read.settings = ParseSettings(reading.bytes, read.problems);
    read.text = std::move(reading.bytes);
    break;
  }
  return read;
}

bool WriteSettingsFile(const std::filesystem::path& file, const SettingsFile& stored,
                       const Settings& settings, std::string& failure, FileCalls& calls) {
  std::string text;
  switch (stored.state) {
  case SettingsFile::State::Unreadable: return true; // the player's file, whatever it holds
  case SettingsFile::State::Missing: text = SettingsText(settings); break;
  case SettingsFile::State::Read:
    text = UpdatedSettingsText(stored.text, settings);
    if (text == stored.text) {
      return true;
    }
    break;
  }
  if (text.size() > kMaxSettingsBytes) {
    failure = "cannot write " + file.string() + ": it would be larger than " +
              std::to_string(kMaxSettingsBytes / 1024) + " KB";
    return false;
  }
  // A file that was missing is only ever made, never written over: one that appeared since
  // (or that the start could not tell was there) is the player's.
  FileFailure failed;
  const bool made = stored.state == SettingsFile::State::Missing;
  if (!MakeDirectories(file.parent_path().string(), failed, calls) ||
      !WriteFileSafely(file.string(), text, failed, {.replaceExisting = !made}, calls)) {
    if (made && failed.error == EEXIST) {
      return true;
    }
    failure = failed.message;
    return false;
  }
  return true;
}

} // namespace gh
