// The settings file's fuzz target: values in range, comments change nothing, updates read back.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

namespace gh::fuzz {
namespace {

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// The text with comments and blanks added everywhere they may go: a comment line and a blank
// line before each line, blanks around it, and a comment after each line that has no mark
// yet (a line that has one keeps its comment as it is).
std::string Commented(std::string_view text) {
  std::string commented;
  for (std::string_view line : LinesOf(text)) {
    commented += "# a comment = 1\n\t \n; another: 2\n";
    const bool carriageReturn = line.ends_with('\r');
    if (carriageReturn) {
      line.remove_suffix(1);
    }
    commented += " \t";
    commented += line;
    if (line.find_first_of("#;") == std::string_view::npos && !line.empty()) {
      commented += "   # volume = 0 ; fullscreen = on";
    }
    commented += carriageReturn ? " \r\n" : "\t\n";
  }
  return commented;
}

} // namespace

int SettingsText(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  std::vector<SettingsProblem> problems;
  const Settings settings = ParseSettings(text, problems);
  Require(settings.volume >= 0 && settings.volume <= 100, "the volume is 0-100");
  // 0 is a side not given, for the first start to choose.
  auto side = [](int value) {
    return value == 0 || (value >= kMinWindowSide && value <= kMaxWindowSide);
  };
  Require(side(settings.windowWidth) && side(settings.windowHeight),
          "the window's size is in its range");
  for (const SettingsProblem& problem : problems) {
    Require(problem.line >= 1, "a problem names its line");
    Require(problem.reason.find_first_of("\r\n") == std::string::npos,
            "a problem is one line of text");
  }

  // Comments and blanks never change a value. A line starting with a mark is a comment
  // whatever follows, so only the text without such a first byte is compared.
  if (!text.starts_with("\xEF\xBB\xBF")) {
    std::vector<SettingsProblem> again;
    Require(ParseSettings(Commented(text), again) == settings,
            "comments and blanks never change a value");
  }

  // The values written back read back as they were written, and every line that holds no
  // changed value stays as it was.
  Settings changed = settings;
  changed.volume = (settings.volume + 37) % 101;
  changed.fullscreen = !settings.fullscreen;
  changed.windowWidth = kMinWindowSide + (settings.windowWidth * 7) % 1000;
  const std::string updated = UpdatedSettingsText(text, changed);
  std::vector<SettingsProblem> afterwards;
  Require(ParseSettings(updated, afterwards) == changed, "what is written reads back");
  Require(UpdatedSettingsText(updated, changed) == updated, "a second write changes nothing");
  Require(UpdatedSettingsText(text, settings) == text, "unchanged settings leave the text as is");
  return 0;
}

} // namespace gh::fuzz
