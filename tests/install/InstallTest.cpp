// The installed program: installed from the build folder into a prefix of its own, checked by
// the desktop's own validators, started as a player would start it, and packaged for Debian.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using gh::test::ProgramEnd;
using gh::test::ProgramStart;
using namespace std::string_literals;

constexpr uid_t kNobody = 65534;

fs::path MadeTemporaryFolder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

// The program of that name on PATH, or empty.
std::string Tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string paths = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= paths.size();) {
    const std::size_t end = std::min(paths.find(':', start), paths.size());
    const fs::path candidate = fs::path(paths.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

ProgramEnd RunTool(const std::string& tool, std::vector<std::string> arguments,
                   double timeoutSeconds = 60,
                   std::vector<std::pair<std::string, std::string>> environment = {}) {
  ProgramStart start;
  start.executable = tool;
  start.arguments = std::move(arguments);
  start.timeoutSeconds = timeoutSeconds;
  start.environment = std::move(environment);
  return gh::test::RunProgram(start);
}

// cmake --install writes the list of what it installed into the build folder, over the one
// a `make install` of the tester's left there (their list of what to remove again): the
// file is put back as it was, or removed when there was none, and the folder's time with it.
// The install tests' processes (ctest -j runs them side by side) take turns, holding a lock
// on the build folder itself.
ProgramEnd InstallBuildInto(const fs::path& prefix) {
  const int build = ::open(GH_BUILD_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (build < 0 || ::flock(build, LOCK_EX) != 0) {
    throw std::runtime_error("cannot lock the build folder " GH_BUILD_DIR);
  }
  const fs::file_time_type folderTime = fs::last_write_time(GH_BUILD_DIR);
  const fs::path manifest = fs::path(GH_BUILD_DIR) / "install_manifest.txt";
  std::optional<std::pair<std::string, fs::file_time_type>> kept;
  if (fs::exists(manifest)) {
    kept.emplace(gh::test::ReadBytes(manifest), fs::last_write_time(manifest));
  }
  ProgramEnd installed = RunTool(GH_CMAKE_COMMAND, {"--install", GH_BUILD_DIR, "--prefix", prefix});
  if (kept) {
    gh::test::WriteBytes(manifest, kept->first);
    fs::last_write_time(manifest, kept->second);
  } else {
    fs::remove(manifest);
  }
  fs::last_write_time(GH_BUILD_DIR, folderTime);
  ::close(build); // and the lock with it
  return installed;
}

// Every file under a folder with its mode and bytes, to see that nothing touched them.
using Snapshot = std::map<std::string, std::pair<fs::perms, std::string>>;

Snapshot SnapshotOf(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string bytes = entry.is_regular_file() ? gh::test::ReadBytes(entry.path()) : "";
    snapshot[fs::relative(entry.path(), folder).string()] = {entry.status().permissions(), bytes};
  }
  return snapshot;
}

void ForEachEntry(const fs::path& folder, fs::perms perms, fs::perm_options how) {
  fs::permissions(folder, perms, how);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    fs::permissions(entry.path(), perms, how);
  }
}

constexpr std::array kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
const std::vector<std::string> kSuppliedFiles = {"Score.Dat",   "Speed.Dat",   "Sprite00.Pic",
                                                 "Sound00.Snd", "Sound01.Snd", "Sound02.Snd",
                                                 "Sound03.Snd", "Sound04.Snd", "Sound05.Snd"};

class InstallTest : public ::testing::Test {
protected:
  // One install for all the tests, made read-only as a system's files are.
  static void SetUpTestSuite() {
    prefix_ = new fs::path(MadeTemporaryFolder("gh-prefix"));
    installed_ = new ProgramEnd(InstallBuildInto(*prefix_));
    ForEachEntry(*prefix_,
                 fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                 fs::perm_options::remove);
    fs::permissions(*prefix_, fs::perms::owner_exec | fs::perms::group_exec |
                                  fs::perms::others_exec | fs::perms::owner_read |
                                  fs::perms::group_read | fs::perms::others_read);
    snapshot_ = new Snapshot(SnapshotOf(*prefix_));
  }
  static void TearDownTestSuite() {
    ForEachEntry(*prefix_, fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(*prefix_);
    delete prefix_;
    delete installed_;
    delete snapshot_;
  }

  void SetUp() override {
    ASSERT_TRUE(installed_->exited);
    ASSERT_EQ(installed_->status, 0) << installed_->output << installed_->errors;
    // The player's home, theirs: the program runs as an ordinary user, for whom the installed
    // files are read-only.
    fs::permissions(home_.path(), fs::perms::all);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(home_.path().c_str(), kNobody, kNobody), 0);
    }
  }

  void TearDown() override {
    EXPECT_EQ(SnapshotOf(*prefix_), *snapshot_) << "the installed files were changed";
  }

  static fs::path Installed(const std::string& path) { return *prefix_ / path; }

  // The installed program as the player starts it: from their home, with no XDG folders set.
  ProgramStart AsPlayer(std::vector<std::string> arguments = {}) const {
    ProgramStart start;
    start.executable = Installed("games/glimmerhunter").string();
    start.arguments = std::move(arguments);
    start.directory = home_.path();
    start.environment = {
        {"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}};
    start.asNobody = true;
    return start;
  }

  // A folder in the home that the player may write.
  fs::path PlayersFolder(const std::string& name) const {
    const fs::path folder = home_.path() / name;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    return folder;
  }

  static fs::path* prefix_;
  static ProgramEnd* installed_;
  static Snapshot* snapshot_;
  gh::test::ScratchDirectory home_;
};

fs::path* InstallTest::prefix_ = nullptr;
ProgramEnd* InstallTest::installed_ = nullptr;
Snapshot* InstallTest::snapshot_ = nullptr;

// A PNG file's width and height, from its header.
std::pair<int, int> PngSize(const fs::path& file) {
  const std::string bytes = gh::test::ReadBytes(file);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    return {0, 0};
  }
  auto word = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) |
           (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  return {word(16), word(20)};
}

TEST_F(InstallTest, EveryFileGoesWhereTheDesktopLooksForIt) {
  EXPECT_NE(fs::status(Installed("games/glimmerhunter")).permissions() & fs::perms::others_exec,
            fs::perms::none);
  for (const std::string& file : kSuppliedFiles) {
    EXPECT_TRUE(fs::is_regular_file(Installed("share/games/glimmerhunter/" + file))) << file;
  }
  // The supplied best score, never one played in the build folder.
  EXPECT_EQ(gh::test::ReadBytes(Installed("share/games/glimmerhunter/Score.Dat")),
            gh::test::ReadBytes(GH_SOURCE_DIR "/data/Score.Dat"));
  EXPECT_FALSE(fs::exists(Installed("share/games/glimmerhunter/Tmp.Dat")));
  for (int size : kIconSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(PngSize(Installed("share/icons/hicolor/" + name + "/apps/glimmerhunter.png")),
              std::pair(size, size))
        << name;
  }
  const std::string desktop = gh::test::ReadBytes(
      Installed("share/applications/io.github.glimmerhunter.glimmerhunter.desktop"));
  EXPECT_NE(desktop.find("\nExec=glimmerhunter\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=glimmerhunter\n"), std::string::npos);
  const std::string metainfo = gh::test::ReadBytes(
      Installed("share/metainfo/io.github.glimmerhunter.glimmerhunter.metainfo.xml"));
  EXPECT_NE(metainfo.find(
                "<launchable "
                "type=\"desktop-id\">io.github.glimmerhunter.glimmerhunter.desktop</launchable>"),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(Installed("share/man/man6/glimmerhunter.6.gz")));
  EXPECT_TRUE(fs::is_regular_file(Installed("share/doc/glimmerhunter/copyright")));
}

TEST_F(InstallTest, TheDesktopEntryMetadataAndManualPageValidate) {
  const std::string desktopValidate = Tool("desktop-file-validate");
  const std::string appstreamcli = Tool("appstreamcli");
  const std::string man = Tool("man");
  if (desktopValidate.empty() || appstreamcli.empty() || man.empty()) {
    GTEST_SKIP() << "desktop-file-validate, appstreamcli or man is not installed (make deps "
                    "installs desktop-file-utils, appstream and man-db)";
  }
  for (const char* entry : {"io.github.glimmerhunter.glimmerhunter.desktop",
                            "io.github.glimmerhunter.glimmerhunter.replay.desktop"}) {
    ProgramEnd desktop =
        RunTool(desktopValidate, {Installed(std::string("share/applications/") + entry).string()});
    EXPECT_EQ(desktop.status, 0) << entry;
    EXPECT_EQ(desktop.output + desktop.errors, "") << entry << ": no hints either";
  }

  ProgramEnd appstream = RunTool(
      appstreamcli,
      {"validate", "--no-net", "--pedantic",
       Installed("share/metainfo/io.github.glimmerhunter.glimmerhunter.metainfo.xml").string()});
  EXPECT_EQ(appstream.status, 0) << appstream.output << appstream.errors;
  EXPECT_NE(appstream.output.find("Validation was successful."), std::string::npos)
      << appstream.output;
  EXPECT_EQ(appstream.output.find("P:"), std::string::npos) << "not even a pedantic hint";

  ProgramEnd page = RunTool(
      man, {"--warnings=all", "-l", Installed("share/man/man6/glimmerhunter.6.gz").string()});
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.errors, "") << "groff's warnings";
  EXPECT_NE(page.output.find("GLIMMERHUNTER(6)"), std::string::npos) << page.output;
  EXPECT_NE(page.output.find("--no-pause-when-inactive"), std::string::npos) << page.output;
}

// The options named in a text: each word that begins with one dash and a letter or with two
// dashes (--scaling=MODE and --volume N name --scaling and --volume).
std::set<std::string> OptionsIn(const std::string& text) {
  static const std::regex option(R"((^|[\s,\[|(])(--?[A-Za-z][A-Za-z-]*))");
  std::set<std::string> found;
  for (auto word = std::sregex_iterator(text.begin(), text.end(), option);
       word != std::sregex_iterator(); ++word) {
    found.insert((*word)[2]);
  }
  return found;
}

// The tags of a manual page's section (the lines after .TP) as they read, font macros and
// quotes left out.
std::vector<std::string> TagsOfSection(const std::string& page, const std::string& section) {
  std::vector<std::string> tags;
  std::istringstream lines(page);
  bool inside = false, tag = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH ")) {
      inside = line == ".SH " + section;
      continue;
    }
    if (inside && tag) {
      std::string text;
      bool quoted = false;
      for (std::size_t i = line.find(' ') + 1; i > 0 && i < line.size(); ++i) {
        if (line[i] == '"') {
          quoted = !quoted;
        } else if (line[i] == '\\' && i + 1 < line.size()) {
          text += line[++i] == '-' ? '-' : line[i];
        } else if (line[i] != ' ' || quoted) {
          text += line[i];
        }
      }
      tags.push_back(text);
    }
    tag = inside && line == ".TP";
  }
  return tags;
}

// The keys of the help's "Window keys" lines, each an indented key column ("Alt+Enter, F11")
// and what it does (which may go on in the lines below, indented further).
std::set<std::string> WindowKeysIn(const std::string& help) {
  std::set<std::string> keys;
  std::istringstream lines(help);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Window keys")) {
      inside = true;
    } else if (inside && line.starts_with("   ")) {
      continue; // what the key above does, going on
    } else if (inside && line.starts_with("  ")) {
      std::string column = line.substr(2, line.find("  ", 2) - 2);
      for (std::size_t start = 0; start <= column.size();) {
        const std::size_t end = std::min(column.find(", ", start), column.size());
        keys.insert(column.substr(start, end - start));
        start = end + 2;
      }
    } else if (inside) {
      break;
    }
  }
  return keys;
}

// The manual page lists every option --help names and no other, and every window key, so
// that the two cannot drift apart.
TEST_F(InstallTest, TheManualPageNamesEveryOptionAndWindowKeyOfTheHelp) {
  const ProgramEnd help = gh::test::RunProgram(AsPlayer({"--help"}));
  ASSERT_EQ(help.status, 0) << help.errors;
  const ProgramEnd page =
      RunTool(Tool("gzip"), {"-dc", Installed("share/man/man6/glimmerhunter.6.gz").string()});
  ASSERT_EQ(page.status, 0) << page.errors;

  std::string tags;
  for (const std::string& tag : TagsOfSection(page.output, "OPTIONS")) {
    tags += tag + "\n";
  }
  const std::set<std::string> helpOptions = OptionsIn(help.output);
  for (const char* option : {"--record", "--play", "--verify", "-h", "--no-pause-when-inactive"}) {
    EXPECT_TRUE(helpOptions.contains(option)) << option << " not read from the help";
  }
  EXPECT_EQ(OptionsIn(tags), helpOptions) << tags;

  std::set<std::string> manKeys;
  for (const std::string& tag : TagsOfSection(page.output, "KEYS")) {
    for (std::size_t start = 0; start <= tag.size();) {
      start = std::min(tag.find_first_not_of(' ', start), tag.size());
      const std::size_t end = std::min(tag.find(',', start), tag.size());
      manKeys.insert(tag.substr(start, end - start));
      start = end + 1;
    }
  }
  const std::set<std::string> helpKeys = WindowKeysIn(help.output);
  EXPECT_TRUE(helpKeys.contains("F1")) << help.output;
  EXPECT_EQ(manKeys, helpKeys);
}

// The desktop as a player's session has it, in a scratch folder: the installed MIME type and
// desktop entries in its data folder, the databases made from them, and xdg-mime asked (with
// no desktop named, so the freedesktop.org databases themselves answer) what a replay file is
// and what opens it.
TEST_F(InstallTest, AReplayFileIsKnownByItsNameOrItsBytesAndOpensWithPlay) {
  const std::string updateMime = Tool("update-mime-database");
  const std::string updateDesktop = Tool("update-desktop-database");
  const std::string xdgMime = Tool("xdg-mime");
  if (updateMime.empty() || updateDesktop.empty() || xdgMime.empty() || Tool("mimetype").empty()) {
    GTEST_SKIP() << "update-mime-database, update-desktop-database, xdg-mime or mimetype is not "
                    "installed (make deps installs shared-mime-info, desktop-file-utils, "
                    "xdg-utils and libfile-mimeinfo-perl)";
  }
  gh::test::ScratchDirectory session;
  const fs::path data = session.path() / "data";
  fs::create_directories(data / "mime/packages");
  fs::create_directories(data / "applications");
  fs::create_directories(session.path() / "config");
  fs::create_directories(session.path() / "home");
  fs::create_directories(session.path() / "none");
  fs::copy_file(Installed("share/mime/packages/io.github.glimmerhunter.glimmerhunter.xml"),
                data / "mime/packages/io.github.glimmerhunter.glimmerhunter.xml");
  for (const auto& entry : fs::directory_iterator(Installed("share/applications"))) {
    fs::copy_file(entry.path(), data / "applications" / entry.path().filename());
  }
  auto run = [&](const std::string& tool, std::vector<std::string> arguments) {
    ProgramStart start;
    start.executable = tool;
    start.arguments = std::move(arguments);
    start.directory = session.path();
    start.environment = {{"HOME", (session.path() / "home").string()},
                         {"XDG_DATA_HOME", data.string()},
                         {"XDG_DATA_DIRS", (session.path() / "none").string()},
                         {"XDG_CONFIG_HOME", (session.path() / "config").string()},
                         {"XDG_CONFIG_DIRS", (session.path() / "none").string()},
                         {"XDG_CURRENT_DESKTOP", ""},
                         {"DESKTOP_SESSION", ""},
                         {"KDE_FULL_SESSION", ""},
                         {"GNOME_DESKTOP_SESSION_ID", ""},
                         {"DBUS_SESSION_BUS_ADDRESS", ""},
                         {"DISPLAY", ""}};
    start.timeoutSeconds = 60;
    return gh::test::RunProgram(start);
  };
  for (const ProgramEnd& made : {run(updateMime, {(data / "mime").string()}),
                                 run(updateDesktop, {(data / "applications").string()})}) {
    ASSERT_EQ(made.status, 0) << made.output << made.errors;
  }

  const std::string replay =
      gh::test::ReadBytes(GH_SOURCE_DIR "/tests/data/replays/whole-game.ghreplay");
  gh::test::WriteBytes(session.path() / "some.ghreplay", replay);
  gh::test::WriteBytes(session.path() / "a replay sent by mail", replay);
  gh::test::WriteBytes(session.path() / "nearly.bin", "GHREPLAY"s.replace(7, 1, "X") + replay);
  const std::pair<const char*, bool> files[] = {
      {"some.ghreplay", true},         // by its name
      {"a replay sent by mail", true}, // by its first bytes
      {"nearly.bin", false},
  };
  for (const auto& [file, isReplay] : files) {
    const ProgramEnd asked = run(xdgMime, {"query", "filetype", (session.path() / file).string()});
    EXPECT_EQ(asked.status, 0) << file << ": " << asked.errors;
    EXPECT_EQ(asked.output == "application/x-glimmerhunter-replay\n", isReplay)
        << file << ": " << asked.output;
  }
  const ProgramEnd opener =
      run(xdgMime, {"query", "default", "application/x-glimmerhunter-replay"});
  EXPECT_EQ(opener.status, 0) << opener.errors;
  ASSERT_EQ(opener.output, "io.github.glimmerhunter.glimmerhunter.replay.desktop\n");
  const std::string entry = gh::test::ReadBytes(
      Installed("share/applications/io.github.glimmerhunter.glimmerhunter.replay.desktop"));
  EXPECT_NE(entry.find("\nExec=glimmerhunter --play %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/x-glimmerhunter-replay;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nNoDisplay=true\n"), std::string::npos) << "one game in the menus";
}

TEST_F(InstallTest, TheInstalledProgramPlaysInThePlayersOwnFolder) {
  ProgramStart start = AsPlayer();
  start.endAfterSeconds = 1.5;
  ProgramEnd end = gh::test::RunProgram(start);
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  // The title picture and its sound were read from the installed files: no report.
  EXPECT_EQ(end.output, "");
  EXPECT_EQ(end.errors, "");
  const fs::path folder = home_.path() / ".local/share/glimmerhunter";
  EXPECT_EQ(gh::test::ReadBytes(folder / "Score.Dat"),
            gh::test::ReadBytes(Installed("share/games/glimmerhunter/Score.Dat")));
  for (const std::string& file : kSuppliedFiles) {
    EXPECT_EQ(fs::exists(folder / file), file == "Score.Dat") << file << " is read where it lies";
  }
  EXPECT_TRUE(fs::exists(home_.path() / ".config/glimmerhunter/settings.ini"));

  // A file of the player's own comes first: an empty title sound ends the game as it always
  // did. $XDG_DATA_HOME and --game-dir each pick the folder.
  const fs::path xdg = PlayersFolder("data");
  const fs::path chosen = PlayersFolder("chosen");
  fs::create_directories(xdg / "glimmerhunter");
  fs::permissions(xdg / "glimmerhunter", fs::perms::all);
  for (const fs::path& own : {xdg / "glimmerhunter", chosen}) {
    SCOPED_TRACE(own.string());
    gh::test::WriteBytes(own / "Sound01.Snd", "");
    ProgramStart start = AsPlayer();
    if (own == chosen) {
      start.arguments = {"--game-dir", chosen.string()};
    } else {
      start.environment.push_back({"XDG_DATA_HOME", xdg.string()});
    }
    ProgramEnd ended = gh::test::RunProgram(start);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.output.rfind("\r\nDivision by zero in ", 0), 0u) << ended.output;
    EXPECT_TRUE(fs::exists(own / "Score.Dat"));
  }
}

TEST_F(InstallTest, AFileMissingFromBothFoldersIsNamedWithBoth) {
  // A copy of the install without its title picture.
  const fs::path copy = PlayersFolder("copy");
  fs::copy(*prefix_, copy, fs::copy_options::recursive);
  ForEachEntry(copy, fs::perms::owner_write, fs::perm_options::add);
  fs::remove(copy / "share/games/glimmerhunter/Sprite00.Pic");
  ProgramStart start = AsPlayer();
  start.executable = (copy / "games/glimmerhunter").string();
  ProgramEnd end = gh::test::RunProgram(start);
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.output.rfind("\r\nFile not found in ", 0), 0u) << end.output;
  EXPECT_EQ(end.errors, "glimmerhunter: the game file Sprite00.Pic was not found in " +
                            (home_.path() / ".local/share/glimmerhunter").string() + " (nor in " +
                            (copy / "share/games/glimmerhunter").string() + ")\n");
}

// An X server of the test's own (Xvfb) on a display no one else uses.
class XvfbDisplay {
public:
  explicit XvfbDisplay(const std::string& xvfb) {
    for (int number = 100 + ::getpid() % 300; number < 500 && !server_; ++number) {
      if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        continue;
      }
      ProgramStart start;
      start.executable = xvfb;
      start.arguments = {
          ":" + std::to_string(number), "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
      start.timeoutSeconds = 600;
      server_.emplace(start);
      const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
      for (int tries = 0; tries < 200 && !fs::exists(socket); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      name_ = ":" + std::to_string(number);
    }
  }
  ~XvfbDisplay() {
    if (server_) {
      server_->Stop();
      server_->Finish();
    }
  }
  const std::string& name() const { return name_; }

private:
  std::optional<gh::test::ChildProgram> server_;
  std::string name_;
};

// What the running game keeps in Tmp.Dat: its speed, the face's column and row, the
// diamond's column and row, and the score (then the glyphs, the tick and the direction).
struct Checkpoint {
  int speed, faceColumn, faceRow, diamondColumn, diamondRow, score;
};

std::optional<Checkpoint> ReadCheckpoint(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) {
    return std::nullopt;
  }
  std::istringstream in(gh::test::ReadBytes(file));
  Checkpoint c{};
  char comma = 0;
  if (in >> c.speed >> comma >> c.faceColumn >> comma >> c.faceRow >> comma >> c.diamondColumn >>
      comma >> c.diamondRow >> comma >> c.score) {
    return c;
  }
  return std::nullopt; // caught half rewritten
}

// A real game on the installed program in a real window: the first start lays out the
// player's folder, a diamond is collected by steering with the arrow keys, the wall ends the
// game, and the new best score and its name are written in the player's folder.
TEST_F(InstallTest, AGameOnTheInstalledProgramKeepsItsBestScoreInThePlayersFolder) {
  const std::string xvfb = Tool("Xvfb");
  const std::string xdotool = Tool("xdotool");
  if (xvfb.empty() || xdotool.empty()) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed (make deps installs xvfb and xdotool)";
  }
  XvfbDisplay display(xvfb);
  ASSERT_FALSE(display.name().empty());
  ProgramStart start = AsPlayer({"--no-pause-when-inactive"});
  start.environment.push_back({"SDL_VIDEODRIVER", "x11"});
  start.environment.push_back({"DISPLAY", display.name()});
  start.environment.push_back({"GLIMMERHUNTER_POLL_RATE", "200"}); // twice the pace
  if (GH_SANITIZED) {
    // The X11 video driver starts D-Bus through SDL, which keeps a buffer for the life of
    // the process: the library's, not a leak of the program.
    const fs::path suppressions = PlayersFolder("sanitizer") / "leaks.txt";
    gh::test::WriteBytes(suppressions, "leak:libdbus-1.so\n");
    start.environment.push_back({"LSAN_OPTIONS", "suppressions=" + suppressions.string()});
  }
  start.timeoutSeconds = 120;
  gh::test::ChildProgram game(start);
  auto xdo = [&](std::vector<std::string> arguments) {
    ProgramStart tool;
    tool.executable = xdotool;
    tool.arguments = std::move(arguments);
    tool.environment = {{"DISPLAY", display.name()}};
    return gh::test::RunProgram(tool);
  };
  std::string window;
  for (int tries = 0; tries < 400 && window.empty(); ++tries) {
    // Mapped: a window made hidden and shown once placed takes no focus before.
    window = xdo({"search", "--onlyvisible", "--name", "^Glimmerhunter"}).output;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(window.empty()) << "no window";
  window = window.substr(0, window.find('\n'));
  xdo({"windowfocus", "--sync", window});
  const fs::path folder = home_.path() / ".local/share/glimmerhunter";
  const fs::path checkpoint = folder / "Tmp.Dat";

  // The title, then the menu's first item, "Start Game"; the game waits for an arrow key.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  xdo({"key", "space"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  xdo({"key", "Return"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  xdo({"key", "Up"});

  // Steer to the diamond: along the row to its column, then along the column.
  std::string heading = "Up";
  std::optional<Checkpoint> now;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    now = ReadCheckpoint(checkpoint);
    if (now && now->score >= 1) {
      break;
    }
    if (now) {
      const std::string wanted = now->faceColumn != now->diamondColumn
                                     ? (now->diamondColumn > now->faceColumn ? "Right" : "Left")
                                     : (now->diamondRow > now->faceRow ? "Down" : "Up");
      if (wanted != heading) {
        xdo({"key", wanted});
        heading = wanted;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(now && now->score >= 1) << "no diamond collected";

  // Into the nearest wall; the game is over when the face stops moving.
  const std::map<int, std::string> walls = {{now->faceRow - 2, "Up"},
                                            {28 - now->faceRow, "Down"},
                                            {now->faceColumn - 1, "Left"},
                                            {80 - now->faceColumn, "Right"}};
  xdo({"key", walls.begin()->second});
  std::optional<Checkpoint> last = now;
  auto still = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - still < std::chrono::milliseconds(1500) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = ReadCheckpoint(checkpoint);
    if (now && (now->faceColumn != last->faceColumn || now->faceRow != last->faceRow)) {
      last = now;
      still = std::chrono::steady_clock::now();
    }
  }

  // A new best score asks for the name; it is written to the player's own Score.Dat.
  xdo({"type", "--delay", "50", "Robo"});
  xdo({"key", "Return"});
  const std::string named = ",\"Robo\"\r\n";
  std::string best;
  for (int tries = 0; tries < 200; ++tries) {
    best = gh::test::ReadBytes(folder / "Score.Dat");
    if (best.ends_with(named)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(best.ends_with(named)) << best;
  EXPECT_GE(std::stoi(best), last->score) << best;
  EXPECT_FALSE(fs::exists(Installed("share/games/glimmerhunter/Tmp.Dat")));

  game.Stop();
  const ProgramEnd end = game.Finish();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0) << end.errors;
  EXPECT_EQ(end.output, "");
}

// The screenshots the AppStream data shows and the README's scaling pictures are what the
// game shows now: made again on the headless host, they are the committed ones, byte for
// byte (after a change to the screens: build/tools/MakeScreenshots build/game
// docs/screenshots).
TEST(AppStreamScreenshots, AreWhatTheGameShowsNow) {
  const gh::test::ScratchDirectory scratch(fs::temp_directory_path(),
                                           gh::test::ScratchDirectory::Enter::No);
  const fs::path& out = scratch.path();
  const ProgramEnd made = RunTool(GH_MAKE_SCREENSHOTS, {GH_GAME_DIR, out.string()}, 120);
  ASSERT_EQ(made.status, 0) << made.errors;
  const std::string metainfo = gh::test::ReadBytes(
      GH_SOURCE_DIR "/packaging/io.github.glimmerhunter.glimmerhunter.metainfo.xml");
  for (const char* name :
       {"title.png", "play.png", "highscore.png", "scaling-nearest.png", "scaling-sharp.png"}) {
    const fs::path committed = fs::path(GH_SOURCE_DIR) / "docs/screenshots" / name;
    ASSERT_TRUE(fs::exists(committed)) << committed;
    EXPECT_EQ(gh::test::ReadBytes(out / name), gh::test::ReadBytes(committed)) << name;
    if (!std::string_view(name).starts_with("scaling-")) {
      EXPECT_NE(metainfo.find(std::string("/main/docs/screenshots/") + name), std::string::npos)
          << name << " is not in the AppStream data";
      EXPECT_EQ(PngSize(committed), std::pair(640, 480)) << name;
    }
  }
}

// Every file under a folder, by its path, as dpkg leaves it; the package database aside.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).string();
    if (!path.starts_with("var/lib/dpkg")) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The end of a long build log, for a failure's message.
std::string Tail(const std::string& log) {
  constexpr std::size_t kShown = 4000;
  return log.size() > kShown ? "..." + log.substr(log.size() - kShown) : log;
}

// The lines of ctest's label summary ("Label Time Summary:" up to the blank line after it):
// one for each label of the tests it ran.
std::vector<std::string> LabelSummary(const std::string& output) {
  std::vector<std::string> lines;
  const std::size_t heading = output.find("Label Time Summary:\n");
  if (heading == std::string::npos) {
    return lines;
  }
  std::istringstream in(output.substr(output.find('\n', heading) + 1));
  for (std::string line; std::getline(in, line) && !line.empty();) {
    lines.push_back(line);
  }
  return lines;
}

// A test of debian/tests/control as autopkgtest runs it: a script of debian/tests/ (Tests:)
// or a shell command (Test-Command:), and whether it may write to standard error.
struct PackageTest {
  std::string script;
  std::string command;
  bool allowsStderr = false;
};

std::vector<PackageTest> PackageTestsOf(const std::string& control) {
  std::vector<PackageTest> tests;
  std::map<std::string, std::string> stanza;
  std::string field;
  auto endStanza = [&] {
    const bool allowsStderr = stanza["Restrictions"].find("allow-stderr") != std::string::npos;
    std::istringstream names(stanza["Tests"]);
    for (std::string name; names >> name;) {
      if (name.ends_with(',')) {
        name.pop_back();
      }
      tests.push_back({name, "", allowsStderr});
    }
    if (!stanza["Test-Command"].empty()) {
      tests.push_back({"", stanza["Test-Command"], allowsStderr});
    }
    stanza.clear();
  };
  std::istringstream in(control);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('#')) {
      continue;
    }
    if (line.empty()) {
      endStanza();
    } else if (line.front() == ' ' || line.front() == '\t') {
      stanza[field] += line;
    } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
      field = line.substr(0, colon);
      stanza[field] = line.substr(colon + 1);
    }
  }
  endStanza();
  return tests;
}

// The source package and the binary package as a distribution builds them: dpkg-buildpackage
// in a clean copy of the tree, with Debian's build flags, the headless tests run at build
// time by an ordinary user. Lintian finds nothing to say about either, even pedantically; a second
// build elsewhere, with nocheck, gives the same bytes without building a test; the package installs
// into a root of its own, its program plays there, its autopkgtests pass there, and removing
// it leaves nothing.
TEST(DebianPackage, BuildsTheSameTwiceIsLintianCleanAndInstallsAndRemovesWhole) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "a sanitizer build is not packaged";
  }
  const std::string lintian = Tool("lintian");
  const std::string dpkg = Tool("dpkg");
  const std::string dpkgDeb = Tool("dpkg-deb");
  if (lintian.empty() || dpkgDeb.empty() || Tool("dpkg-buildpackage").empty() ||
      Tool("dh").empty()) {
    GTEST_SKIP() << "lintian, dpkg-dev or debhelper is not installed (make deps installs them)";
  }
  const gh::test::ScratchDirectory scratch(fs::temp_directory_path(),
                                           gh::test::ScratchDirectory::Enter::No);
  const fs::path& out = scratch.path();
  // Two builds side by side, at paths of different lengths: the full one (source and
  // binary), with the tests, and a binary one with nocheck (the build profile and the build
  // option, as Debian's build tools give them). Neither is given SDL's dummy drivers or a
  // display: the rules choose the drivers the tests run on.
  auto build = [&](const fs::path& where, std::vector<std::string> options,
                   const std::string& buildOptions, const std::string& user) {
    ProgramStart start;
    start.executable = GH_SOURCE_DIR "/tools/build_deb.sh";
    start.arguments = {GH_SOURCE_DIR, where.string(), "-j2"};
    start.arguments.insert(start.arguments.end(), options.begin(), options.end());
    start.environment = {{"SDL_VIDEODRIVER", ""},
                         {"SDL_AUDIODRIVER", ""},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""},
                         {"DEB_BUILD_OPTIONS", buildOptions},
                         {"DEB_BUILD_PROFILES", ""},
                         {"GH_DEB_BUILD_USER", user}};
    start.timeoutSeconds = 900;
    return std::make_unique<gh::test::ChildProgram>(start);
  };
  const fs::path first = out / "first";
  const fs::path second = out / "second" / "elsewhere";
  // The one with the tests is built as a build daemon builds, by an ordinary user (nobody,
  // when the test runs as root), whom the tests that need root skip for.
  fs::permissions(out, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string ordinaryUser = ::geteuid() == 0 ? "65534:65534" : "";
  auto firstBuild = build(first, {}, "", ordinaryUser);
  auto secondBuild = build(second, {"-b", "-Pnocheck"}, "nocheck", "");
  const ProgramEnd firstEnd = firstBuild->Finish();
  const ProgramEnd secondEnd = secondBuild->Finish();
  ASSERT_EQ(firstEnd.status, 0) << firstEnd.output << firstEnd.errors;
  ASSERT_EQ(secondEnd.status, 0) << secondEnd.output << secondEnd.errors;
  // The tests ran in the full build, those labelled headless only, and all passed.
  EXPECT_NE(firstEnd.output.find("\n100% tests passed, 0 tests failed"), std::string::npos)
      << Tail(firstEnd.output);
  const std::vector<std::string> labels = LabelSummary(firstEnd.output);
  EXPECT_FALSE(labels.empty()) << "no tests ran at build time";
  for (const std::string& label : labels) {
    EXPECT_TRUE(label.starts_with("headless ")) << label;
  }
  // With nocheck no test is built, let alone run.
  EXPECT_EQ(secondEnd.output.find("gh_tests_"), std::string::npos) << Tail(secondEnd.output);
  EXPECT_EQ(secondEnd.output.find("tests passed"), std::string::npos) << Tail(secondEnd.output);
  const std::string version = GH_VERSION;
  const fs::path deb = first / ("glimmerhunter_" + version + "_" + GH_DEB_ARCH + ".deb");
  const fs::path changes = first / ("glimmerhunter_" + version + "_" + GH_DEB_ARCH + ".changes");
  ASSERT_TRUE(fs::is_regular_file(deb)) << firstEnd.output;
  ASSERT_TRUE(fs::is_regular_file(first / ("glimmerhunter_" + version + ".dsc")));
  EXPECT_EQ(gh::test::ReadBytes(deb), gh::test::ReadBytes(second / deb.filename()))
      << "two builds of one tree differ";

  // The .changes file names the source package and the binary ones: lintian checks them all.
  // It leaves files of its own in its temporary folder: that is the test's.
  const fs::path lintianTemporary = out / "lintian-tmp";
  fs::create_directory(lintianTemporary);
  ProgramEnd checked = RunTool(lintian,
                               {"--pedantic", "--display-info", "--fail-on",
                                "error,warning,info,pedantic", changes.string()},
                               300, {{"TMPDIR", lintianTemporary.string()}});
  EXPECT_EQ(checked.status, 0) << checked.output << checked.errors;
  EXPECT_EQ(checked.output, "") << "not even a pedantic note";

  ProgramEnd contents = RunTool(dpkgDeb, {"--contents", deb.string()});
  for (const char* path :
       {"./usr/games/glimmerhunter", "./usr/share/games/glimmerhunter/Sprite00.Pic",
        "./usr/share/applications/io.github.glimmerhunter.glimmerhunter.desktop",
        "./usr/share/applications/io.github.glimmerhunter.glimmerhunter.replay.desktop",
        "./usr/share/mime/packages/io.github.glimmerhunter.glimmerhunter.xml",
        "./usr/share/metainfo/io.github.glimmerhunter.glimmerhunter.metainfo.xml",
        "./usr/share/icons/hicolor/16x16/apps/glimmerhunter.png",
        "./usr/share/man/man6/glimmerhunter.6.gz", "./usr/share/doc/glimmerhunter/copyright"}) {
    EXPECT_NE(contents.output.find(path), std::string::npos) << path;
  }
  EXPECT_EQ(contents.output.find("/tests/"), std::string::npos) << contents.output;
  ProgramEnd depends = RunTool(dpkgDeb, {"--field", deb.string(), "Depends"});
  EXPECT_NE(depends.output.find("libsdl2"), std::string::npos) << depends.output;
  EXPECT_NE(depends.output.find("libstdc++6"), std::string::npos)
      << "the package uses the system's C++ runtime: " << depends.output;
  // libpng, opened at the first screenshot, by the package that holds it here and the
  // version its symbols file gives.
  const ProgramEnd png = RunTool(Tool("dpkg-query"), {"--search", "/usr/lib/*/libpng16.so.16"});
  ASSERT_EQ(png.status, 0) << png.errors;
  const std::string pngPackage = png.output.substr(0, png.output.find_first_of(":\n"));
  EXPECT_NE(depends.output.find(pngPackage + " (>= "), std::string::npos)
      << pngPackage << " in " << depends.output;
  const std::string copyright =
      gh::test::ReadBytes(first / ("glimmerhunter-" + version) / "debian/copyright");
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));

  if (dpkg.empty()) {
    return;
  }
  // A root of its own, with an empty package database.
  const fs::path root = out / "root";
  fs::create_directories(root / "var/lib/dpkg/updates");
  fs::create_directories(root / "var/lib/dpkg/info");
  gh::test::WriteBytes(root / "var/lib/dpkg/status", "");
  const std::vector<std::string> inRoot = {"--root=" + root.string(), "--force-not-root",
                                           "--force-script-chrootless"};
  auto dpkgIn = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), inRoot.begin(), inRoot.end());
    return RunTool(dpkg, arguments, 120);
  };
  // The libraries it depends on are the system's, outside this root.
  ProgramEnd installed = dpkgIn({"--force-depends", "-i", deb.string()});
  ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/games/glimmerhunter/Speed.Dat"));

  // The packaged program finds its game files in the package's data folder.
  gh::test::ScratchDirectory home;
  ProgramStart play;
  play.executable = (root / "usr/games/glimmerhunter").string();
  play.directory = home.path();
  play.environment = {
      {"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}};
  play.endAfterSeconds = 1.5;
  const ProgramEnd played = gh::test::RunProgram(play);
  EXPECT_TRUE(played.exited);
  EXPECT_EQ(played.status, 0) << played.errors;
  EXPECT_EQ(played.output + played.errors, "");
  EXPECT_TRUE(fs::is_regular_file(home.path() / ".local/share/glimmerhunter/Score.Dat"));

  // Its autopkgtests, run as autopkgtest runs them, against the program in the root (first
  // on PATH): from the source tree, with a scratch folder of their own and no display. Each
  // ends with status 0 and, unless it allows it, nothing on standard error.
  const fs::path tree = first / ("glimmerhunter-" + version);
  ASSERT_TRUE(fs::is_regular_file(tree / "debian/tests/control"));
  const std::vector<PackageTest> packageTests =
      PackageTestsOf(gh::test::ReadBytes(tree / "debian/tests/control"));
  ASSERT_FALSE(packageTests.empty()) << "no autopkgtests in debian/tests/control";
  for (const PackageTest& test : packageTests) {
    SCOPED_TRACE(test.script + test.command);
    gh::test::ScratchDirectory scratch;
    ProgramStart run;
    if (test.command.empty()) {
      run.executable = (tree / "debian/tests" / test.script).string();
    } else {
      run.executable = "/bin/sh";
      run.arguments = {"-ec", test.command};
    }
    run.directory = tree;
    run.environment = {{"PATH", (root / "usr/games").string() + ":/usr/bin:/bin"},
                       {"AUTOPKGTEST_TMP", scratch.path().string()},
                       {"SDL_VIDEODRIVER", ""},
                       {"SDL_AUDIODRIVER", ""},
                       {"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""}};
    run.timeoutSeconds = 120;
    const ProgramEnd ran = gh::test::RunProgram(run);
    EXPECT_TRUE(ran.exited);
    EXPECT_EQ(ran.status, 0) << ran.output << ran.errors;
    if (!test.allowsStderr) {
      EXPECT_EQ(ran.errors, "");
    }
  }

  ProgramEnd removed = dpkgIn({"--purge", "glimmerhunter"});
  EXPECT_EQ(removed.status, 0) << removed.output << removed.errors;
  EXPECT_EQ(FilesUnder(root), (std::vector<std::string>{"var", "var/lib"})) << "left behind";
}

} // namespace
