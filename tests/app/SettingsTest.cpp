// The settings file: its text both ways, the lines it leaves out, and where it lives.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/UserFolders.h"
#include "support/ScratchDirectory.h"
#include "support/ScratchMount.h"
#include "support/UnprivilegedAccess.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

// The problems come back through the reference, so a test that compares the whole list hands in a
// fresh vector.
Settings Parsed(const std::string& text, std::vector<SettingsProblem>& problems) {
  return ParseSettings(text, problems);
}

TEST(Settings, TheWrittenTextReadsBackAsTheSameSettings) {
  // The examples reach for the edges: volume 0, the smallest and largest window side, and a
  // negative place. A value that the writer left out or the reader took for unset would come back
  // as its default and fail the comparison.
  const Settings examples[] = {
      Settings{},
      Settings{.fullscreen = true,
               .scaling = Scaling::Integer,
               .volume = 0,
               .pauseWhenInactive = false,
               .windowWidth = kMinWindowSide,
               .windowHeight = kMaxWindowSide},
      Settings{.volume = 55, .windowWidth = 1280, .windowHeight = 960},
      Settings{.scaling = Scaling::Nearest,
               .windowWidth = 700,
               .windowHeight = 520,
               .windowX = -20,
               .windowY = 300,
               .maximised = true,
               .screenshotFolder = "~/Shots"},
      Settings{.scoreboard = "https://scores.example:8443"},
  };
  for (const Settings& settings : examples) {
    std::vector<SettingsProblem> problems;
    const std::string text = SettingsText(settings);
    EXPECT_EQ(Parsed(text, problems), settings) << text;
    // The message is built only when the check fails, that is, when there is a problem to show;
    // front() on an empty vector would be undefined.
    EXPECT_TRUE(problems.empty()) << problems.front().reason;
    EXPECT_NE(text.find("\n# "), std::string::npos) << "the file explains itself";
  }
}

TEST(Settings, LinesAreReadAsPeopleWriteThem) {
  std::vector<SettingsProblem> problems;
  // One text mixes the forms accepted: a byte order mark, CRLF and LF ends, keys and words in
  // either case, a colon for the equals sign, blanks and tabs around a line, and comments after a
  // value. The [glimmerhunter] header passes without a problem, unlike the [video] header in a
  // later test.
  const Settings settings = Parsed("\xEF\xBB\xBF# written by hand\r\n"
                                   "\r\n"
                                   "  Fullscreen=ON\r\n"
                                   "; another comment\n"
                                   "volume : 42 ; quieter\n"
                                   "pause_when_inactive = No  # in the background too\n"
                                   "[glimmerhunter]\n"
                                   "\twindow_height = 600\t\n",
                                   problems);
  EXPECT_TRUE(problems.empty()) << problems.front().line << ": " << problems.front().reason;
  // The parentheses round the expected Settings are needed: the preprocessor would otherwise take
  // the commas between its braces for further macro arguments.
  EXPECT_EQ(
      settings,
      (Settings{
          .fullscreen = true, .volume = 42, .pauseWhenInactive = false, .windowHeight = 600}));
}

// The scaling by its word (integer_scale, the older word, still works), the window's place and
// whether it was maximised, and the screenshots' folder; a place is kept in the file only
// once it is known.
TEST(Settings, TheScalingTheWindowsPlaceAndTheScreenshotFolder) {
  std::vector<SettingsProblem> problems;
  // The last two lines set keys again with values that are refused. Each gives a problem and
  // leaves the earlier value counting, so scaling stays nearest and window_x stays -40.
  const Settings settings = Parsed("scaling = Nearest\n"
                                   "window_x = -40\n"
                                   "window_y = 1200\n"
                                   "maximized = yes\n"
                                   "screenshot_folder = ~/My Shots\n"
                                   "scaling = blurry\n"
                                   "window_x = 99999\n",
                                   problems);
  EXPECT_EQ(settings, (Settings{.scaling = Scaling::Nearest,
                                .windowX = -40,
                                .windowY = 1200,
                                .maximised = true,
                                .screenshotFolder = "~/My Shots"}));
  // An assertion that ends the test, since the next lines index both entries.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].reason, "scaling is sharp, nearest or integer, not 'blurry'");
  EXPECT_EQ(problems[1].reason, "window_x is a whole number from -65535 to 65535, not '99999'");
  // The old key set to no takes back integer scaling and nothing else: after scaling = integer the
  // result is sharp, after scaling = nearest it stays nearest. The texts differ in length, but
  // std::pair deduces const char* for each, which gives the list the single type it needs.
  for (const auto& [text, scaling] :
       {std::pair{"integer_scale = true\n", Scaling::Integer},
        std::pair{"scaling = integer\ninteger_scale = no\n", Scaling::Sharp},
        std::pair{"scaling = nearest\ninteger_scale = no\n", Scaling::Nearest}}) {
    EXPECT_EQ(Parsed(text, problems).scaling, scaling) << text;
  }
  // A window placed for the first time is added; a place not known leaves the file's.
  Settings placed = settings;
  // Replaces the -40 that was read. The file's own window_x = 5 is then rewritten on its line,
  // while the other values that differ from what the file says are added after it.
  placed.windowX = 10;
  EXPECT_EQ(UpdatedSettingsText("window_x = 5\n", placed),
            "window_x = 10\nscaling = nearest\nwindow_y = 1200\nmaximized = true\n"
            "screenshot_folder = ~/My Shots\n");
  // The default Settings know no window place, so the two places in the file are not differences
  // to write and the text comes back unchanged.
  EXPECT_EQ(UpdatedSettingsText("window_x = 5\nwindow_y = 6\n", Settings{}),
            "window_x = 5\nwindow_y = 6\n");
}

TEST(Settings, LongLinesCommentsAndBlanksNeverChangeAValue) {
  const std::string longComment = "# " + std::string(1000, 'x');
  struct Case {
    const char* what;
    std::string text;
    // The value in force after reading. Where the sole volume line is refused this is 100, the
    // default.
    int volume;
    std::vector<std::pair<int, std::string>> problems;
  };
  const Case cases[] = {
      {"a 1000-byte comment line before the value", longComment + "\nvolume = 0\n", 0, {}},
      {"a 1000-byte comment ending in what looks like a setting",
       longComment + " volume = 0\nvolume = 40\n",
       40,
       {}},
      {"a 1000-byte value",
       "volume = " + std::string(1000, '5') + "\n",
       100,
       {{1, "volume is a whole number from 0 to 100, not '" + std::string(40, '5') + "...'"}}},
      {"long trailing blanks", "volume = 50" + std::string(300, ' ') + "\t\r\n", 50, {}},
      {"a number after long blanks",
       "volume = 50" + std::string(300, ' ') + "7\n",
       100,
       {{1, "volume is a whole number from 0 to 100, not '50" + std::string(38, ' ') + "...'"}}},
      {"a comment after the value", "volume = 50 # was 70\n", 50, {}},
      {"a mark with no blank before it is part of the value",
       "volume = 50#70\n",
       100,
       {{1, "volume is a whole number from 0 to 100, not '50#70'"}}},
      {"the last of a key set twice counts",
       "volume = 10\nfullscreen = no\nvolume = 20\n",
       20,
       {{1, "volume is set again on line 3, which counts"}}},
      {"a later bad line leaves the good one counting",
       "volume = 10\nvolume = 200\n",
       10,
       {{2, "volume is a whole number from 0 to 100, not '200'"}}},
      {"NUL bytes and bytes that are not UTF-8",
       std::string("volume = 3\0\n", 12) + "vol\xFF\xFE = 1\n" + std::string("\0\0\n", 3) +
           "volume = 30\n",
       30,
       {{1, "volume is a whole number from 0 to 100, not '3?'"},
        {2, "unknown setting 'vol?"
            "?'"},
        {3, "not a 'key = value' line"}}},
      {"a section header",
       "[video]\nvolume = 60\n",
       60,
       {{1, "sections mean nothing in this file ('[video]'); the keys after it count as any "
            "other"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SettingsProblem> problems;
    EXPECT_EQ(Parsed(c.text, problems).volume, c.volume);
    // Turned into pairs so that one comparison covers the line numbers, the reasons, their order
    // and their count; an extra problem fails as surely as a missing one.
    std::vector<std::pair<int, std::string>> listed;
    for (const SettingsProblem& problem : problems) {
      listed.emplace_back(problem.line, problem.reason);
    }
    EXPECT_EQ(listed, c.problems);
  }
}

TEST(Settings, OnlyTheValuesThatChangedAreRewrittenWhereTheyStand) {
  // The second volume line is refused when read, so the first one, 30, is the line that counts. A
  // change of volume therefore has to go into the first line, and volume = loud stays as the
  // player left it.
  const std::string mine = "# my settings, by hand\r\n"
                           "\r\n"
                           "volume = 30   ; quiet at night\r\n"
                           "colour = red\r\n"
                           "[glimmerhunter]\r\n"
                           "Fullscreen = Yes\r\n"
                           "volume = loud\r\n"
                           "window_width=800\r\n";
  std::vector<SettingsProblem> problems;
  const Settings read = Parsed(mine, problems);
  struct Case {
    const char* what;
    Settings settings;
    std::string expected;
  };
  // Each variant starts from what was read, so the fields set below are its only differences and
  // every other line has to survive byte for byte.
  Settings smaller = read;
  smaller.windowWidth = 1024;
  smaller.fullscreen = false;
  Settings taller = read;
  taller.windowHeight = 700;
  taller.pauseWhenInactive = false;
  Settings silent = read;
  silent.volume = 0;
  // The rewrite keeps the player's style: Yes becomes No with its capital, window_width=800 stays
  // without blanks, and the comment after the volume keeps its distance. Added lines end in CRLF,
  // as the lines of this file do.
  const Case cases[] = {
      {"nothing changed", read, mine},
      {"values changed in place, in the player's words", smaller,
       "# my settings, by hand\r\n\r\nvolume = 30   ; quiet at night\r\ncolour = red\r\n"
       "[glimmerhunter]\r\nFullscreen = No\r\nvolume = loud\r\nwindow_width=1024\r\n"},
      {"keys the file lacks added at its end", taller,
       mine + "pause_when_inactive = false\r\nwindow_height = 700\r\n"},
      {"the volume turned right down (0 is a volume, not a size not known yet)", silent,
       "# my settings, by hand\r\n\r\nvolume = 0   ; quiet at night\r\ncolour = red\r\n"
       "[glimmerhunter]\r\nFullscreen = Yes\r\nvolume = loud\r\nwindow_width=800\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string updated = UpdatedSettingsText(mine, c.settings);
    EXPECT_EQ(updated, c.expected);
    std::vector<SettingsProblem> again;
    // The updated text must also read back as the settings asked for, which would catch a value
    // written on a line that does not count.
    EXPECT_EQ(Parsed(updated, again), c.settings);
  }
  // A file without a last line end gets one before what is added.
  EXPECT_EQ(UpdatedSettingsText("volume = 5", Settings{.volume = 5, .windowWidth = 900}),
            "volume = 5\nwindow_width = 900\n");
  // An empty text gets just the value that differs from the defaults, with a plain LF end and no
  // blank line before it.
  EXPECT_EQ(UpdatedSettingsText("", Settings{.volume = 5}), "volume = 5\n");
}

TEST(Settings, TheFileIsMadeWholeThenChangedOnlyWhereAValueChanged) {
  test::ScratchDirectory directory;
  // The config folder does not exist yet, so the first write has to make it and the glimmerhunter
  // folder inside it.
  const fs::path file = SettingsFileIn(directory.path() / "config");
  EXPECT_EQ(file, directory.path() / "config/glimmerhunter/settings.ini");
  SettingsFile read = ReadSettingsFile(file);
  EXPECT_EQ(read.state, SettingsFile::State::Missing);
  EXPECT_EQ(read.settings, Settings{});

  std::string failure;
  const Settings louder{.volume = 80};
  ASSERT_TRUE(WriteSettingsFile(file, read, louder, failure)) << failure;
  // Read again to get a new starting point: a write is judged by the difference between the
  // settings read and the settings handed in.
  read = ReadSettingsFile(file);
  EXPECT_EQ(read.state, SettingsFile::State::Read);
  EXPECT_EQ(read.settings, louder);
  // A file that was missing is written out in full, comments and all, and not as the single
  // changed key that an existing file would gain.
  EXPECT_EQ(read.text, SettingsText(louder));
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(test::FileNames(file.parent_path()), std::vector<std::string>{"settings.ini"});

  // Unchanged: the file is not touched (a directory stands where a rewrite would put it).
  fs::remove(file);
  fs::create_directory(file);
  // The settings equal those read, so the call succeeds without meeting the directory now at that
  // place. The next call asks for the default volume where 80 was read, has to write, and fails.
  EXPECT_TRUE(WriteSettingsFile(file, read, louder, failure));
  EXPECT_FALSE(WriteSettingsFile(file, read, Settings{}, failure));
  EXPECT_EQ(failure, "cannot write " + file.string() + ": it is not a regular file");
  EXPECT_TRUE(fs::is_directory(file));
}

// The player edits the file while the game runs (or makes it, or removes it); the end keeps
// those edits and lays over them only what the run changed (here the window's width and the
// volume), each where it stands.
TEST(Settings, EditsMadeWhileTheGameRunsAreKeptAtTheEnd) {
  // The text the game reads at its start. The run then sets the volume to 55 and the width to
  // 1000; scaling it leaves alone, so whatever the player makes of that key in the meantime must
  // last.
  const std::string atStart = "# mine\nvolume = 30\nwindow_width = 700\nscaling = nearest\n";
  struct Case {
    const char* what;
    // Stands for an edit made between ReadSettingsFile and WriteSettingsFile, which is why the
    // writer cannot simply save the text it was given at the start.
    std::optional<std::string> meanwhile; // the file at the end; none: removed
    std::string kept;
  };
  const Case cases[] = {
      {"another key changed and a comment added",
       std::string("# mine\n# the big screen\nvolume = 30\n"
                   "window_width = 700\nscaling = integer\n"),
       "# mine\n# the big screen\nvolume = 55\nwindow_width = 1000\nscaling = integer\n"},
      {"a key the run changed also changed by hand: the run's value counts",
       std::string("volume = 90\nwindow_width = 640\nscaling = nearest\nfullscreen = yes\n"),
       "volume = 55\nwindow_width = 1000\nscaling = nearest\nfullscreen = yes\n"},
      {"a line the run changes removed: added at the end",
       std::string("# mine\nwindow_width = 700\nscaling = nearest\n"),
       "# mine\nwindow_width = 1000\nscaling = nearest\nvolume = 55\n"},
      {"the file removed: made anew, the defaults with the run's changes", std::nullopt,
       SettingsText(Settings{.volume = 55, .windowWidth = 1000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDirectory directory;
    const fs::path file = SettingsFileIn(directory.path());
    fs::create_directories(file.parent_path());
    test::WriteBytes(file, atStart);
    const SettingsFile read = ReadSettingsFile(file);
    // Copied from what was read so that only the two fields set next count as the run's changes. A
    // fresh Settings would make the scaling look changed as well.
    Settings atEnd = read.settings;
    atEnd.volume = 55;
    atEnd.windowWidth = 1000;
    if (c.meanwhile) {
      test::WriteBytes(file, *c.meanwhile);
    } else {
      fs::remove(file);
    }
    std::string failure;
    ASSERT_TRUE(WriteSettingsFile(file, read, atEnd, failure)) << failure;
    EXPECT_EQ(test::ReadBytes(file), c.kept);
    EXPECT_EQ(test::FileNames(file.parent_path()), std::vector<std::string>{"settings.ini"});
  }

  // What a killed write of the file left goes at the end, though nothing is written then.
  {
    test::ScratchDirectory directory;
    const fs::path file = SettingsFileIn(directory.path());
    fs::create_directories(file.parent_path());
    test::WriteBytes(file, atStart);
    // The leftover is a second name for the very same file, so tidying up may take away that name
    // but must leave the contents under settings.ini alone.
    fs::create_hard_link(file, file.string() + ".4242-1.new"); // a new file killed after link()
    test::WriteBytes(file.string() + ".4243-3.new", "# mi");
    const SettingsFile read = ReadSettingsFile(file);
    std::string failure;
    // The settings are those just read, so there is nothing to save; the leftovers have to go all
    // the same.
    ASSERT_TRUE(WriteSettingsFile(file, read, read.settings, failure)) << failure;
    EXPECT_EQ(test::FileNames(file.parent_path()), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(test::ReadBytes(file), atStart);
  }

  // A file made while the first run without one played is the player's: the run's values
  // go into it, nothing else of it changes.
  test::ScratchDirectory directory;
  const fs::path file = SettingsFileIn(directory.path());
  // Read while neither the file nor its folder exists, so the defaults are what the run's values
  // are compared with.
  const SettingsFile missing = ReadSettingsFile(file);
  fs::create_directories(file.parent_path());
  test::WriteBytes(file, "scaling = integer\n");
  std::string failure;
  // The settings handed in hold the default scaling, but the run did not change it from what it
  // started with. The player's scaling = integer therefore stays, and only the width is added.
  ASSERT_TRUE(WriteSettingsFile(file, missing, Settings{.windowWidth = 900}, failure)) << failure;
  EXPECT_EQ(test::ReadBytes(file), "scaling = integer\nwindow_width = 900\n");
  // Nor is a run that changed nothing a reason to write: the player's edit stays as it is.
  const SettingsFile read = ReadSettingsFile(file);
  // The starting point in read still says integer. If the writer compared the settings with the
  // file as it is now, it would put integer back over the player's nearest.
  test::WriteBytes(file, "scaling = nearest\n");
  ASSERT_TRUE(WriteSettingsFile(file, read, read.settings, failure)) << failure;
  EXPECT_EQ(test::ReadBytes(file), "scaling = nearest\n");
}

// What stands at the settings file's place, and what becomes of it: read at the start, and
// kept at the end with the window's size changed. Nothing aborts or waits.
TEST(Settings, HostileSettingsFilesAreReportedAndNeverWrittenOver) {
  test::ScratchDirectory directory;
  // Open to everyone, because some rows below go on as an ordinary user, who must still be able to
  // get into this folder and write there.
  fs::permissions(directory.path(), fs::perms::all);
  const fs::path file = SettingsFileIn(directory.path() / "config");
  const std::string longComment = "# " + std::string(1000, '-') + "\n";
  using State = SettingsFile::State;
  struct Case {
    const char* what;
    // Called once the folder has been made anew, not while the table is built, so each row finds
    // nothing but its own file there.
    std::function<void()> make;
    State state;
    std::string why;          // the unreadable file's reason, or the first problem
    int volume;               // as read
    std::string after;        // the file's bytes afterwards; empty: it is not a regular file
    std::string writeFailure; // the reason the end gives for not keeping the settings
  };
  auto text = [&](const std::string& bytes) {
    // The bytes are captured by copy, as the parameter is gone by the time the row runs. The file
    // is then opened to everyone, which keeps the row out of the switch to an ordinary user
    // further down.
    return [&, bytes] {
      test::WriteBytes(file, bytes);
      fs::permissions(file, fs::perms::all);
    };
  };
  auto link = [&](const fs::path& to) { return [&, to] { fs::create_symlink(to, file); }; };
  auto withMode = [&](fs::perms mode) {
    return [&, mode] {
      test::WriteBytes(file, "volume = 7\n");
      fs::permissions(file, mode);
    };
  };
  const std::string nul = std::string("volume = 7\n\0\0\0\n", 15) + "fullscreen = \xC3\x28\n";
  // The loop row links settings.ini to its own name. The 64 MB row grows an empty file with
  // resize_file, so no such amount of data is written by the test; the reader has to refuse it for
  // being over 64 KB.
  const Case cases[] = {
      {"a directory", [&] { fs::create_directory(file); }, State::Unreadable,
       "it is not a regular file", 100, "", ""},
      {"a named pipe", [&] { ::mkfifo(file.c_str(), 0666); }, State::Unreadable,
       "it is not a regular file", 100, "", ""},
      {"a device", link("/dev/null"), State::Unreadable, "it is not a regular file", 100, "", ""},
      {"/dev/zero", link("/dev/zero"), State::Unreadable, "it is not a regular file", 100, "", ""},
      {"a link to nothing", link("elsewhere.ini"), State::Missing, "", 100, "", ""},
      {"a loop of links", link("settings.ini"), State::Unreadable,
       "Too many levels of symbolic links", 100, "", ""},
      {"a 64 MB file",
       [&] {
         test::WriteBytes(file, "");
         fs::resize_file(file, 64 << 20);
       },
       State::Unreadable, "it is larger than 64 KB", 100, "", ""},
      {"NUL bytes and invalid UTF-8", text(nul), State::Read, "not a 'key = value' line", 7,
       nul + "window_width = 800\n", ""},
      {"a 1000-byte comment before volume = 0", text(longComment + "volume = 0\n"), State::Read, "",
       0, longComment + "volume = 0\nwindow_width = 800\n", ""},
      {"long trailing blanks", text("volume = 50" + std::string(500, ' ') + "\n"), State::Read, "",
       50, "volume = 50" + std::string(500, ' ') + "\nwindow_width = 800\n", ""},
      {"a key twice", text("volume = 1\nvolume = 2\n"), State::Read,
       "volume is set again on line 2, which counts", 2,
       "volume = 1\nvolume = 2\nwindow_width = 800\n", ""},
      {"mode 000", withMode(fs::perms::none), State::Unreadable, "Permission denied", 100, "", ""},
      {"mode 0200", withMode(fs::perms::owner_write), State::Unreadable, "Permission denied", 100,
       "", ""},
      {"a read-only file", withMode(fs::perms::owner_read | fs::perms::group_read), State::Read, "",
       7, "volume = 7\n", "cannot write " + file.string() + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    fs::permissions(file.parent_path(), fs::perms::all);
    c.make();
    // Looks at the name itself and not at what a link leads to, so a link to a device counts as a
    // link here and its size is taken as 0.
    const fs::file_type type = fs::symlink_status(file).type();
    const std::uintmax_t size = type == fs::file_type::regular ? fs::file_size(file) : 0;
    const auto start = std::chrono::steady_clock::now();
    // Modes count as for an ordinary user; the other files are the user's own.
    std::optional<test::UnprivilegedAccess> asAnOrdinaryUser;
    // Picks out the three rows with restricted modes. Root may pass over permission bits, so
    // without the switch these files could be read and written after all. The type is tested
    // first, so fs::status is not asked to follow the loop of links.
    if (type == fs::file_type::regular &&
        (fs::status(file).permissions() & fs::perms::others_write) == fs::perms::none) {
      asAnOrdinaryUser.emplace();
    }
    const SettingsFile read = ReadSettingsFile(file);
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.settings.volume, c.volume);
    if (c.state == State::Unreadable) {
      EXPECT_EQ(read.unreadable, "cannot read " + file.string() + ": " + c.why);
    } else if (!c.why.empty()) {
      // Ends the test if the list is empty, as front() on the next line needs an entry.
      ASSERT_FALSE(read.problems.empty());
      EXPECT_EQ(read.problems.front().reason, c.why);
    }
    // Starts from what was read, so the width is the sole change, and the rows that can be written
    // gain exactly one line, window_width = 800.
    Settings kept = read.settings;
    kept.windowWidth = 800;
    std::string failure;
    // An unreadable file gives success here with no failure text: its state from the start already
    // tells the writer to leave it alone. The earlier test with a directory differs, because there
    // the file had been read before the directory took its place.
    EXPECT_EQ(WriteSettingsFile(file, read, kept, failure), c.writeFailure.empty()) << failure;
    EXPECT_EQ(failure, c.writeFailure);
    // Covers the read and the write together. Opening the pipe and waiting for a writer, or
    // reading /dev/zero to its end, would not finish within it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (!c.after.empty()) {
      EXPECT_EQ(test::ReadBytes(file), c.after);
    } else if (c.state == State::Missing) {
      EXPECT_TRUE(fs::is_symlink(file)) << "the link stays, and its file is made";
      EXPECT_EQ(ReadSettingsFile(file).settings.windowWidth, 800);
    } else {
      EXPECT_EQ(fs::symlink_status(file).type(), type) << "left as it was";
      EXPECT_EQ(type == fs::file_type::regular ? fs::file_size(file) : 0, size);
    }
    // Two names for the link to nothing, the link and the elsewhere.ini made through it; one for
    // each other row, so no temporary file is left behind, even after a refused write.
    EXPECT_EQ(test::FileNames(file.parent_path()).size(), c.state == State::Missing ? 2u : 1u);
  }
}

TEST(Settings, OnAReadOnlyDiskTheFileIsReadAndTheEndSaysWhyItIsNotKept) {
  test::ScratchDirectory directory;
  test::ScratchMount disk(directory.path() / "config", "size=64k");
  // Where the mount cannot be had, the test is skipped with the reason rather than failed.
  if (!disk.available()) {
    GTEST_SKIP() << disk.reason();
  }
  const fs::path file = SettingsFileIn(directory.path() / "config");
  fs::create_directories(file.parent_path());
  // Written before the disk is made read-only, since afterwards neither the file nor its folder
  // could be made.
  test::WriteBytes(file, "# mine\nvolume = 20\n");
  ASSERT_TRUE(disk.MakeReadOnly());
  const SettingsFile read = ReadSettingsFile(file);
  EXPECT_EQ(read.state, SettingsFile::State::Read);
  EXPECT_EQ(read.settings.volume, 20);
  std::string failure;
  // The volume repeats what was read, so the width alone forces the write that the disk refuses.
  EXPECT_FALSE(WriteSettingsFile(file, read, Settings{.volume = 20, .windowWidth = 900}, failure));
  EXPECT_EQ(failure, "cannot write " + file.string() + ": Read-only file system");
  EXPECT_EQ(test::ReadBytes(file), "# mine\nvolume = 20\n");
  // A folder that cannot be made is named as such.
  const fs::path elsewhere = SettingsFileIn(directory.path() / "config/new");
  // No file exists there, so even the default settings are to be written and the folders made
  // first. The failure names config/new, the outermost folder that is missing, and not the
  // glimmerhunter folder inside it.
  EXPECT_FALSE(WriteSettingsFile(elsewhere, ReadSettingsFile(elsewhere), Settings{}, failure));
  EXPECT_EQ(failure, "cannot make the folder " + (directory.path() / "config/new").string() +
                         ": Read-only file system");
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
    // Stands in for the process environment, so the rows neither depend on the variables of
    // whoever runs the tests nor change them. A name that is not in the map gives none, which is
    // not the same as a variable set to nothing.
    const EnvironmentLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(ConfigHome(lookup), c.config);
    EXPECT_EQ(DataHome(lookup), c.data);
  }
  // Without HOME, the account's home folder.
  const EnvironmentLookup none = [](const std::string&) { return std::nullopt; };
  // The folder depends on the account that runs the test, so all that can be checked is that the
  // path is absolute and does not hang on the working directory.
  EXPECT_TRUE(ConfigHome(none).is_absolute());
}

} // namespace
} // namespace gh
