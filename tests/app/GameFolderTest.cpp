// Where the program plays: the build tree's folder or the player's own, the supplied files
// behind it, one copy at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/GameFolder.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

class GameFolderTest : public ::testing::Test {
protected:
  // An install under prefix: the program in games/ and its files in share/glimmerhunter/.
  fs::path Install() {
    const fs::path prefix = directory.path() / "usr";
    fs::create_directories(prefix / "games");
    fs::create_directories(prefix / "share/glimmerhunter");
    test::WriteBytes(prefix / "games/glimmerhunter", "");
    test::WriteBytes(prefix / "share/glimmerhunter/Score.Dat", "3,\"Ann\"\r\n");
    return prefix;
  }

  EnvironmentLookup HomeIn(const fs::path& home) {
    return [home](const std::string& name) -> std::optional<std::string> {
      return name == "HOME" ? std::optional(home.string()) : std::nullopt;
    };
  }

  test::ScratchDirectory directory;
};

TEST_F(GameFolderTest, AnInstalledProgramPlaysInThePlayersFolderAndTheBuildTreeInPlace) {
  const fs::path prefix = Install();
  const fs::path supplied = InstalledDataFolder(prefix / "games/glimmerhunter");
  EXPECT_EQ(supplied, prefix / "share/glimmerhunter");
  const fs::path home = directory.path() / "home";

  GameFolder installed = ChooseGameFolder(std::nullopt, supplied, HomeIn(home));
  EXPECT_EQ(installed.directory, home / ".local/share/glimmerhunter");
  EXPECT_EQ(installed.supplied, supplied);

  // The build tree has no share/glimmerhunter beside its program.
  test::WriteBytes(directory.path() / "glimmerhunter", "");
  EXPECT_EQ(InstalledDataFolder(directory.path() / "glimmerhunter"), fs::path());
  GameFolder inPlace = ChooseGameFolder(std::nullopt, {}, HomeIn(home));
  EXPECT_EQ(inPlace.directory, fs::current_path());
  EXPECT_TRUE(inPlace.supplied.empty());

  // --game-dir picks the folder, relative to where the program was started.
  GameFolder chosen = ChooseGameFolder("saves", supplied, HomeIn(home));
  EXPECT_EQ(chosen.directory, fs::current_path() / "saves");
  EXPECT_EQ(chosen.supplied, supplied);
}

TEST_F(GameFolderTest, TheFolderIsMadeAndGetsItsOwnCopyOfTheScoreFile) {
  const fs::path prefix = Install();
  const GameFolder folder{directory.path() / "home/.local/share/glimmerhunter",
                          prefix / "share/glimmerhunter"};
  // Installed read-only, as a system's files are.
  fs::permissions(folder.supplied / "Score.Dat",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string failure;
  ASSERT_TRUE(MakeGameFolder(folder, failure)) << failure;
  ASSERT_TRUE(CopySuppliedScore(folder, failure)) << failure;
  EXPECT_EQ(test::ReadBytes(folder.directory / "Score.Dat"), "3,\"Ann\"\r\n");
  EXPECT_NE(fs::status(folder.directory / "Score.Dat").permissions() & fs::perms::owner_write,
            fs::perms::none)
      << "the copy is the player's to rewrite";

  // A best score of the player's own is kept.
  test::WriteBytes(folder.directory / "Score.Dat", "9,\"Bob\"\r\n");
  ASSERT_TRUE(MakeGameFolder(folder, failure));
  ASSERT_TRUE(CopySuppliedScore(folder, failure));
  EXPECT_EQ(test::ReadBytes(folder.directory / "Score.Dat"), "9,\"Bob\"\r\n");

  // A file where the folder should be is reported.
  test::WriteBytes(directory.path() / "taken", "");
  EXPECT_FALSE(MakeGameFolder({directory.path() / "taken", {}}, failure));
  EXPECT_EQ(failure.rfind("cannot use the game folder " + (directory.path() / "taken").string(), 0),
            0u)
      << failure;
}

TEST_F(GameFolderTest, OnlyOneLockOnAFolderAtATime) {
  std::string failure;
  auto first = std::make_unique<GameFolderLock>();
  ASSERT_EQ(first->Take(directory.path(), failure), GameFolderLock::Outcome::Held) << failure;
  GameFolderLock second;
  EXPECT_EQ(second.Take(directory.path(), failure), GameFolderLock::Outcome::Busy);
  EXPECT_EQ(failure, "the game is already running in " + directory.path().string());

  first.reset();
  GameFolderLock third;
  EXPECT_EQ(third.Take(directory.path(), failure), GameFolderLock::Outcome::Held);
  GameFolderLock missing;
  EXPECT_EQ(missing.Take(directory.path() / "none", failure), GameFolderLock::Outcome::Failed);
}

} // namespace
} // namespace gh
