// The settings file: its text both ways, the lines it leaves out, and where it lives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/UserFolders.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

Settings Parsed(const std::string& text, std::vector<SettingsProblem>& problems) {
  return ParseSettings(text, problems);
}

TEST(Settings, TheWrittenTextReadsBackAsTheSameSettings) {
  const Settings examples[] = {
      Settings{},
      Settings{.fullscreen = true,
               .integerScale = true,
               .volume = 0,
               .pauseWhenInactive = false,
               .windowWidth = kMinWindowSide,
               .windowHeight = kMaxWindowSide},
      Settings{.volume = 55, .windowWidth = 1280, .windowHeight = 960},
  };
  for (const Settings& settings : examples) {
    std::vector<SettingsProblem> problems;
    const std::string text = SettingsText(settings);
    EXPECT_EQ(Parsed(text, problems), settings) << text;
    EXPECT_TRUE(problems.empty()) << problems.front().reason;
    EXPECT_NE(text.find("\n# "), std::string::npos) << "the file explains itself";
  }
}

TEST(Settings, LinesAreReadAsPeopleWriteThem) {
  std::vector<SettingsProblem> problems;
  const Settings settings = Parsed("\xEF\xBB\xBF# written by hand\r\n"
                                   "\r\n"
                                   "  Fullscreen=ON\r\n"
                                   "; another comment\n"
                                   "volume : 42 ; quieter\n"
                                   "pause_when_inactive = No\n"
                                   "[glimmerhunter]\n"
                                   "window_height = 500\n"
                                   "window_height = 600\n",
                                   problems);
  EXPECT_TRUE(problems.empty()) << problems.front().line << ": " << problems.front().reason;
  EXPECT_EQ(
      settings,
      (Settings{
          .fullscreen = true, .volume = 42, .pauseWhenInactive = false, .windowHeight = 600}));
}

TEST(Settings, EachBadLineIsLeftOutAndListedWithWhy) {
  std::vector<SettingsProblem> problems;
  const Settings settings = Parsed("volume = 70\n"
                                   "volume = 101\n"
                                   "fullscreen = maybe\n"
                                   "just words\n"
                                   "speed = 12\n"
                                   "window_width = 20\n"
                                   "window_height = 4e2\n"
                                   "integer_scale =\n"
                                   "  volume = 3x\n"
                                   "integer_scale = true\n",
                                   problems);
  EXPECT_EQ(settings, (Settings{.integerScale = true, .volume = 70}));
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "volume is a whole number from 0 to 100, not '101'"},
      {3, "fullscreen is true or false, not 'maybe'"},
      {4, "not a 'key = value' line"},
      {5, "unknown setting 'speed'"},
      {6, "window_width is a whole number from 64 to 16384, not '20'"},
      {7, "window_height is a whole number from 64 to 16384, not '4e2'"},
      {8, "integer_scale is true or false, not ''"},
      {9, "volume is a whole number from 0 to 100, not '3x'"},
  };
  ASSERT_EQ(problems.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(problems[i].line, expected[i].first);
    EXPECT_EQ(problems[i].reason, expected[i].second);
  }
}

TEST(Settings, TheFileIsWrittenOnlyWhenItsTextChanges) {
  test::ScratchDirectory directory;
  const fs::path file = SettingsFileIn(directory.path() / "config");
  EXPECT_EQ(file, directory.path() / "config/glimmerhunter/settings.ini");
  SettingsFile read = ReadSettingsFile(file);
  EXPECT_FALSE(read.text.has_value());
  EXPECT_EQ(read.settings, Settings{});

  std::string failure;
  const Settings louder{.volume = 80};
  ASSERT_TRUE(WriteSettingsFile(file, louder, read.text, failure)) << failure;
  read = ReadSettingsFile(file);
  EXPECT_EQ(read.settings, louder);
  EXPECT_TRUE(read.problems.empty());
  EXPECT_FALSE(fs::exists(file.string() + ".new"));

  // Unchanged: the file is left as it is (a file of the same name stands in the temporary
  // file's way, so a write would fail).
  fs::create_directory(file.string() + ".new");
  EXPECT_TRUE(WriteSettingsFile(file, louder, read.text, failure));
  EXPECT_FALSE(WriteSettingsFile(file, Settings{}, read.text, failure));
  EXPECT_NE(failure.find("settings.ini.new"), std::string::npos) << failure;
  EXPECT_EQ(ReadSettingsFile(file).settings, louder) << "the old file stays whole";
}

TEST(UserFolders, TheXdgFoldersOrTheirDefaultsUnderHome) {
  struct Case {
    std::map<std::string, std::string> environment;
    fs::path config, data;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ann"}}, "/home/ann/.config", "/home/ann/.local/share"},
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
       "/cfg",
       "/data"},
      // Relative or empty values do not count.
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}},
       "/home/ann/.config",
       "/home/ann/.local/share"},
  };
  for (const Case& c : cases) {
    const EnvironmentLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(ConfigHome(lookup), c.config);
    EXPECT_EQ(DataHome(lookup), c.data);
  }
  // Without HOME, the account's home folder.
  const EnvironmentLookup none = [](const std::string&) { return std::nullopt; };
  EXPECT_TRUE(ConfigHome(none).is_absolute());
}

} // namespace
} // namespace gh
