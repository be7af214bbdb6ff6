// The web host's reading of browser key presses: text by the layout's character, other
// keys by their position, Ctrl+C and Ctrl+Break, and the browser's own shortcuts left alone.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host/PcKeys.h"
#include "host/WindowKeyTable.h"
#include "host/web/WebKeys.h"

namespace gh {
namespace {

using Kind = WebKeyAction::Kind;

struct KeyCase {
  const char* key;
  const char* code;
  bool ctrl;
  WebKeyAction expected;
};

WebKeyAction Text(char32_t point) {
  return {Kind::Text, point, 0};
}
WebKeyAction Scan(std::uint8_t code) {
  return {Kind::Key, 0, code};
}

TEST(WebKeys, EachKeyPressMeansWhatThePcKeyboardWouldSee) {
  const std::vector<KeyCase> cases = {
      // Characters come from the layout, wherever the key sits.
      {"a", "KeyA", false, Text(U'a')},
      {"A", "KeyA", false, Text(U'A')},
      {"q", "KeyA", false, Text(U'q')}, // a French layout's A position
      {" ", "Space", false, Text(U' ')},
      {"\xC3\xA9", "Digit2", false, Text(U'\u00E9')},
      {"\xE2\x82\xAC", "KeyE", false, Text(U'\u20AC')}, // the keyboard drops what CP437 lacks
      {"8", "Numpad8", false, Text(U'8')},              // NumLock on
      // Keys without a character go by position.
      {"Escape", "Escape", false, Scan(0x01)},
      {"Backspace", "Backspace", false, Scan(0x0E)},
      {"Tab", "Tab", false, Scan(0x0F)},
      {"Enter", "Enter", false, Scan(0x1C)},
      {"Enter", "NumpadEnter", false, Scan(0x1C)},
      {"ArrowUp", "ArrowUp", false, Scan(0x48)},
      {"ArrowLeft", "ArrowLeft", false, Scan(0x4B)},
      {"ArrowRight", "ArrowRight", false, Scan(0x4D)},
      {"ArrowDown", "ArrowDown", false, Scan(0x50)},
      {"Home", "Home", false, Scan(0x47)},
      {"End", "End", false, Scan(0x4F)},
      {"Delete", "Delete", false, Scan(0x53)},
      {"F1", "F1", false, Scan(0x3B)},
      {"F10", "F10", false, Scan(0x44)},
      {"F12", "F12", false, Scan(0x58)},
      // The keypad with NumLock off: its arrows and the rest of its cursor keys.
      {"ArrowUp", "Numpad8", false, Scan(0x48)},
      {"Home", "Numpad7", false, Scan(0x47)},
      {"Delete", "NumpadDecimal", false, Scan(0x53)},
      // Keys the PC buffer never sees.
      {"Shift", "ShiftLeft", false, {}},
      {"Dead", "BracketLeft", false, {}},
      {"Unidentified", "", false, {}},
      {"Pause", "Pause", false, {}},
      // Ctrl+C by the layout's C, wherever it sits; Ctrl+Break as browsers name it.
      {"c", "KeyC", true, {Kind::CtrlC}},
      {"C", "KeyC", true, {Kind::CtrlC}},
      {"c", "KeyI", true, {Kind::CtrlC}}, // a Dvorak layout's C
      {"Cancel", "Pause", true, {Kind::CtrlBreak}},
      {"Pause", "Pause", true, {Kind::CtrlBreak}},
      // Any other Ctrl combination is the browser's.
      {"v", "KeyV", true, {}},
      {"ArrowUp", "ArrowUp", true, {}},
      {"r", "KeyR", true, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.code + (c.ctrl ? " with Ctrl" : ""));
    EXPECT_EQ(WebKeyActionFor(c.key, c.code, c.ctrl), c.expected);
  }
}

TEST(WebKeys, SingleCodePointTakesExactlyOneWellFormedCharacter) {
  const std::vector<std::pair<std::string, char32_t>> cases = {
      {"a", U'a'},
      {"\xC3\xA9", U'\u00E9'},
      {"\xE2\x82\xAC", U'\u20AC'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"", 0},
      {"ab", 0},        // a key name, not a character
      {"\xC3", 0},      // cut short
      {"\xC3\x28", 0},  // not a continuation byte
      {"\xFF", 0},      // no such lead byte
      {"\xC3\xA9x", 0}, // one character and more
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(SingleCodePoint(text), expected) << testing::PrintToString(text);
  }
}

// The entries "name: 0xCODE" of one table of the page's script (the first {...} after its
// name), by name.
std::map<std::string, int> ScriptTable(const std::string& script, const std::string& name) {
  std::smatch table;
  if (!std::regex_search(script, table, std::regex("\\b" + name + R"(: \{([^}]*)\})"))) {
    ADD_FAILURE() << "no table " << name << " in the page's script";
    return {};
  }
  const std::string entries = table[1].str();
  std::map<std::string, int> found;
  const std::regex entry(R"((\w+): 0x([0-9A-Fa-f]+))");
  for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry);
       it != std::sregex_iterator(); ++it) {
    found[(*it)[1].str()] = std::stoi((*it)[2].str(), nullptr, 16);
  }
  return found;
}

// The page's script sends the scan codes of its swipes, its text field and the game
// controller's buttons itself; its tables must say what host/PcKeys.h says.
TEST(WebKeys, ThePageScriptsScanCodesAreThePcKeys) {
  std::ifstream in(GH_SOURCE_DIR "/host/web/WebHost.js");
  ASSERT_TRUE(in) << "host/web/WebHost.js";
  const std::string script{std::istreambuf_iterator<char>(in), {}};
  const std::map<std::string, int> names = {
      {"escape", scan::kEscape}, {"enter", scan::kEnter}, {"backspace", scan::kBackspace},
      {"up", scan::kUp},         {"left", scan::kLeft},   {"right", scan::kRight},
      {"down", scan::kDown},
  };
  EXPECT_EQ(ScriptTable(script, "scan"), names);
  // The standard controller's buttons: A and Start are Enter, B Escape, then the pad (Back
  // shows the keys, as on the desktop).
  const std::map<std::string, int> buttons = {
      {"0", scan::kEnter}, {"9", scan::kEnter}, {"1", scan::kEscape}, {"12", scan::kUp},
      {"13", scan::kDown}, {"14", scan::kLeft}, {"15", scan::kRight},
  };
  EXPECT_EQ(ScriptTable(script, "padButtons"), buttons);
}

// The program hands the page the window keys' table with each action by its number in
// WindowKey; the page's list of actions must name them in that order.
TEST(WebKeys, ThePageNamesTheWindowKeysActionsInTheirOrder) {
  std::ifstream in(GH_SOURCE_DIR "/host/web/WebHost.js");
  ASSERT_TRUE(in) << "host/web/WebHost.js";
  const std::string script{std::istreambuf_iterator<char>(in), {}};
  std::smatch list;
  ASSERT_TRUE(std::regex_search(script, list, std::regex(R"(windowActions: \[([^\]]*)\])")));
  std::vector<std::string> names;
  const std::string entries = list[1].str();
  const std::regex name(R"('(\w+)')");
  for (auto it = std::sregex_iterator(entries.begin(), entries.end(), name);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  const std::map<WindowKey, std::string> expected = {
      {WindowKey::ToggleFullscreen, "fullscreen"},
      {WindowKey::Screenshot, "screenshot"},
      {WindowKey::TogglePause, "pause"},
      {WindowKey::ToggleMute, "mute"},
      {WindowKey::VolumeDown, "volumeDown"},
      {WindowKey::VolumeUp, "volumeUp"},
      {WindowKey::ShowHelp, "help"},
  };
  ASSERT_EQ(names.size(), expected.size());
  for (const auto& [key, action] : expected) {
    EXPECT_EQ(names[static_cast<std::size_t>(key)], action);
  }
  // The desktop's keys, by the browser's names for them.
  EXPECT_EQ(WindowKeyForWebCode("F10"), WindowKey::TogglePause);
  EXPECT_EQ(WindowKeyForWebCode("F7"), WindowKey::ToggleMute);
  EXPECT_EQ(WindowKeyForWebCode("F8"), WindowKey::VolumeDown);
  EXPECT_EQ(WindowKeyForWebCode(""), std::nullopt);
}

} // namespace
} // namespace gh
