// Where the program plays: the build tree's folder or the player's own, the supplied files
// behind it, one copy at a time.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/GameFolder.h"
#include "app/UserFolders.h"
#include "support/ScratchDirectory.h"
#include "support/ScratchMount.h"
#include "support/UnprivilegedAccess.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// directory. The tests lay out an install inside it, pass its paths to the functions under test,
// and then look at the files on disk.
class GameFolderTest : public ::testing::Test {
protected:
  // An install under prefix: the program in games/ and its files in share/games/glimmerhunter/.
  fs::path Install() {
    const fs::path prefix = directory.path() / "usr";
    fs::create_directories(prefix / "games");
    fs::create_directories(prefix / "share/games/glimmerhunter");
    // An empty file will do for the program, since it is never run and only its path is used.
    test::WriteBytes(prefix / "games/glimmerhunter", "");
    test::WriteBytes(prefix / "share/games/glimmerhunter/Score.Dat", "3,\"Ann\"\r\n");
    return prefix;
  }

  // The lookup answers for HOME alone and reports every other variable as unset, so the
  // environment of whoever runs the tests cannot change the result. The path is captured by value
  // because the lambda outlives this call.
  EnvironmentLookup HomeIn(const fs::path& home) {
    return [home](const std::string& name) -> std::optional<std::string> {
      return name == "HOME" ? std::optional(home.string()) : std::nullopt;
    };
  }

  test::ScratchDirectory directory;
};

TEST_F(GameFolderTest, AnInstalledProgramPlaysInThePlayersFolderAndTheBuildTreeInPlace) {
  const fs::path prefix = Install();
  // The data folder is worked out from the program's own path: from <prefix>/games/glimmerhunter
  // to <prefix>/share/games/glimmerhunter.
  const fs::path supplied = InstalledDataFolder(prefix / "games/glimmerhunter");
  EXPECT_EQ(supplied, prefix / "share/games/glimmerhunter");
  const fs::path home = directory.path() / "home";

  // No folder was asked for and supplied files exist, so the choice falls on the player's folder
  // under HOME. The home folder has not been created at this point; choosing does not need it.
  GameFolder installed = ChooseGameFolder(std::nullopt, supplied, HomeIn(home));
  EXPECT_EQ(installed.directory, home / ".local/share/glimmerhunter");
  EXPECT_EQ(installed.supplied, supplied);

  // The build tree has no share/games/glimmerhunter beside its program.
  test::WriteBytes(directory.path() / "glimmerhunter", "");
  // An empty path stands for "not installed", and the next call passes the same empty value on.
  EXPECT_EQ(InstalledDataFolder(directory.path() / "glimmerhunter"), fs::path());
  GameFolder inPlace = ChooseGameFolder(std::nullopt, {}, HomeIn(home));
  EXPECT_EQ(inPlace.directory, fs::current_path());
  EXPECT_TRUE(inPlace.supplied.empty());

  // --game-dir picks the folder, relative to where the program was started.
  GameFolder chosen = ChooseGameFolder("saves", supplied, HomeIn(home));
  // The relative name comes back joined to the current folder, and picking a folder does not drop
  // the supplied files.
  EXPECT_EQ(chosen.directory, fs::current_path() / "saves");
  EXPECT_EQ(chosen.supplied, supplied);
}

TEST_F(GameFolderTest, TheFolderIsMadeAndGetsItsOwnCopyOfTheScoreFile) {
  const fs::path prefix = Install();
  // None of the folders from home downwards exist yet, so making the game folder has to create its
  // parents too.
  const GameFolder folder{directory.path() / "home/.local/share/glimmerhunter",
                          prefix / "share/games/glimmerhunter"};
  // Installed read-only, as a system's files are.
  fs::permissions(folder.supplied / "Score.Dat",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string failure;
  ASSERT_TRUE(MakeGameFolder(folder, failure)) << failure;
  ASSERT_TRUE(CopySuppliedScore(folder, failure)) << failure;
  EXPECT_EQ(test::ReadBytes(folder.directory / "Score.Dat"), "3,\"Ann\"\r\n");
  // The source was made read-only above; a copy that took over its permissions would leave the
  // owner's write bit clear here.
  EXPECT_NE(fs::status(folder.directory / "Score.Dat").permissions() & fs::perms::owner_write,
            fs::perms::none)
      << "the copy is the player's to rewrite";

  // A file where the folder should be is reported.
  test::WriteBytes(directory.path() / "taken", "");
  EXPECT_FALSE(MakeGameFolder({directory.path() / "taken", {}}, failure));
  // Just the start of the message is fixed, up to and including the path; what follows it is left
  // open.
  EXPECT_EQ(failure.rfind("cannot use the game folder " + (directory.path() / "taken").string(), 0),
            0u)
      << failure;
}

TEST_F(GameFolderTest, AFirstStartThatBrokeIsMendedAndThePlayersOwnFileIsNeverTouched) {
  const fs::path prefix = Install();
  const GameFolder folder{directory.path() / "player", prefix / "share/games/glimmerhunter"};
  const fs::path own = folder.directory / "Score.Dat";
  const std::string supplied = "3,\"Ann\"\r\n";
  // Each case sets up what lies at Score.Dat through make, which runs after the folder is made and
  // before the copy, and gives the contents expected afterwards.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string after; // empty: not a regular file of its own
  };
  // An empty file and 3,"A are both beginnings of the supplied text and get replaced. 9 with its
  // line end is shorter than the supplied file but no beginning of it, so it counts as the
  // player's own: length alone must not decide.
  const Case cases[] = {
      {"none yet", [] {}, supplied},
      {"an empty copy", [&] { test::WriteBytes(own, ""); }, supplied},
      {"a copy cut short", [&] { test::WriteBytes(own, "3,\"A"); }, supplied},
      {"the player's own", [&] { test::WriteBytes(own, "9,\"Bob\"\r\n"); }, "9,\"Bob\"\r\n"},
      {"the player's own, shorter", [&] { test::WriteBytes(own, "9\r\n"); }, "9\r\n"},
      {"a link to nothing", [&] { fs::create_symlink("real.Dat", own); }, supplied},
      {"a folder", [&] { fs::create_directory(own); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left, which may be a file, a link or a folder under the same
    // name.
    fs::remove_all(folder.directory);
    std::string failure;
    ASSERT_TRUE(MakeGameFolder(folder, failure)) << failure;
    c.make();
    // Success is expected in every case, also where nothing is copied because a player's file or a
    // folder is in the way.
    EXPECT_TRUE(CopySuppliedScore(folder, failure)) << failure;
    if (c.after.empty()) {
      EXPECT_TRUE(fs::is_directory(own));
    } else {
      EXPECT_EQ(test::ReadBytes(own), c.after);
    }
    // Names ending in .new are the temporaries of a write; none may remain once the call has
    // returned.
    for (const std::string& name : test::FileNames(folder.directory)) {
      EXPECT_FALSE(name.ends_with(".new")) << name;
    }
  }
}

// A first copy killed half-way (between its second name and the removal of the first, or
// before the rename) or a save that failed leaves a temporary file; the next start removes it,
// though it makes no copy then, while one that a running write holds stays.
TEST_F(GameFolderTest, TemporariesThatStoppedWritesLeftGoAtTheNextStart) {
  const fs::path prefix = Install();
  const std::string supplied = "3,\"Ann\"\r\n";
  // The second round has no supplied folder, so there is nothing to copy from, and the cleaning up
  // must happen all the same.
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "the build tree's folder");
    const GameFolder folder{directory.path() / "player",
                            installed ? prefix / "share/games/glimmerhunter" : fs::path()};
    fs::remove_all(folder.directory);
    fs::create_directories(folder.directory);
    const fs::path own = folder.directory / "Score.Dat";
    test::WriteBytes(own, supplied);
    // A hard link is a second name for the same file. Removing it must leave Score.Dat and its
    // contents alone, which the last check of the round confirms.
    fs::create_hard_link(own, folder.directory / "Score.Dat.4242-1.new"); // killed after link()
    test::WriteBytes(folder.directory / "Score.Dat.4243-2.new", "3,\"A"); // killed in the write
    test::WriteBytes(folder.directory / "Score.Dat.new", "old fixed name");
    // A write of this process that is going on.
    const fs::path live = folder.directory / ("Score.Dat." + std::to_string(::getpid()) + "-9.new");
    const int held = ::open(live.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    // The exclusive lock marks this temporary as in use. flock belongs to the open file
    // description, so a second open in this same process meets the lock too; the descriptor must
    // therefore stay open until the checks are done.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string failure;
    EXPECT_TRUE(CopySuppliedScore(folder, failure)) << failure;
    // The lists must match in full and in order: the three abandoned temporaries are gone, the
    // locked one is still there.
    EXPECT_EQ(test::FileNames(folder.directory),
              (std::vector<std::string>{"Score.Dat", live.filename().string()}));
    EXPECT_EQ(test::ReadBytes(own), supplied);
    ::close(held);
  }
}

TEST_F(GameFolderTest, AFirstStartOnAFullDiskLeavesNoScoreFileThatLaterStartsWouldKeep) {
  const fs::path prefix = Install();
  // 8192 digits and a line end make 8194 bytes, more than the 4 KiB disk mounted next can hold, so
  // the copy has to fail part-way.
  test::WriteBytes(prefix / "share/games/glimmerhunter/Score.Dat", std::string(8192, '7') + "\r\n");
  test::ScratchMount disk(directory.path() / "disk", "size=4k");
  if (!disk.available()) {
    GTEST_SKIP() << disk.reason();
  }
  const GameFolder folder{directory.path() / "disk/player", prefix / "share/games/glimmerhunter"};
  std::string failure;
  ASSERT_TRUE(MakeGameFolder(folder, failure)) << failure;
  EXPECT_FALSE(CopySuppliedScore(folder, failure));
  EXPECT_EQ(failure, "cannot copy " + (folder.supplied / "Score.Dat").string() + " to " +
                         (folder.directory / "Score.Dat").string() + ": No space left on device");
  // Neither a partial Score.Dat nor a temporary may be left behind.
  EXPECT_EQ(test::FileNames(folder.directory), std::vector<std::string>{});
}

TEST_F(GameFolderTest, AnUnreadableSuppliedFileIsSaidSoNotMissing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to read the installed files as somebody who does not own them";
  }
  const fs::path prefix = Install();
  // Only the owner may now enter the supplied folder, so another user cannot reach the score file
  // whatever its own permissions are.
  fs::permissions(prefix / "share/games/glimmerhunter", fs::perms::owner_all);
  // The scratch directory, and further down the player's folder, are opened to everybody, so that
  // the supplied folder is the one place where access can be denied.
  fs::permissions(directory.path(), fs::perms::all);
  const GameFolder folder{directory.path() / "player", prefix / "share/games/glimmerhunter"};
  std::string failure;
  ASSERT_TRUE(MakeGameFolder(folder, failure));
  fs::permissions(folder.directory, fs::perms::all);
  // Comes after the last change of permissions, which an ordinary user could not make on these
  // folders.
  test::UnprivilegedAccess asAnOrdinaryUser;
  EXPECT_FALSE(CopySuppliedScore(folder, failure));
  EXPECT_EQ(failure, "cannot copy " + (folder.supplied / "Score.Dat").string() + " to " +
                         (folder.directory / "Score.Dat").string() + ": Permission denied");
}

} // namespace
} // namespace gh
