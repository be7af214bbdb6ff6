// A game folder that another user may write in (a shared machine's folder, a careless mode):
// what that user plants there (links, a file of someone else's) cannot make the player's
// program read, write or remove anything outside the folder, nor put the player's private
// files into a replay others can read. The player is the test's own user (root); the other
// one is nobody, whose links these are.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ProbedProgram.h"
#include "app/GameFolder.h"
#include "replay/Replay.h"
#include "replay/ReplayFolder.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"
#include "support/UnprivilegedAccess.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Into the wall at once, the name K, the window closed at the HighScore screen.
constexpr const char* kKeys = "0.05 t32;0.10 k40;0.15 k82;@0.05 t75;@0.10 k40;@0.15 q";
constexpr uid_t kOther = UnprivilegedAccess::kNobody;
const std::string kSecret = "SECRET-0600-of-the-player";
constexpr const char* kNeedsRoot = "needs root, to give a file or link to another user";

class SharedFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::permissions(scratch_.path(), fs::perms::all); // the other user reaches the folder
    fs::create_directories(folder_);
    fs::create_directories(private_);
    CopyGameFolder(folder_);
    WriteBytes(folder_ / "Score.Dat", "-1,\"Old\"\r\n");
    fs::permissions(folder_, fs::perms::all); // and may write in it
    WriteBytes(private_ / "secret", kSecret);
    fs::permissions(private_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
  }

  // A link as the other user makes it.
  void Plant(const fs::path& link, const fs::path& to) {
    fs::remove_all(link);
    fs::create_symlink(to, link);
    ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
  }

  ProgramEnd Play(bool asNobody = false) {
    ProgramStart start = WithSaveProbe(folder_, kKeys);
    start.asNobody = asNobody;
    return RunProgram(start);
  }

  // The replays the game kept, read back, with their permission bits.
  std::vector<std::pair<Replay, unsigned>> KeptReplays() {
    std::vector<std::pair<Replay, unsigned>> kept;
    if (!fs::is_directory(fs::symlink_status(folder_ / "replays"))) {
      return kept;
    }
    for (const std::string& name : FileNames(folder_ / "replays")) {
      const fs::path file = folder_ / "replays" / name;
      struct stat info {};
      ::stat(file.c_str(), &info);
      Replay replay;
      std::string failure;
      EXPECT_TRUE(ReadReplayFile(file, replay, failure)) << failure;
      kept.emplace_back(std::move(replay), info.st_mode & 07777);
    }
    return kept;
  }

  // Whether the replays kept carry the text in a start file; ADD_FAILURE when none was kept.
  bool Carry(const std::string& text) {
    const auto kept = KeptReplays();
    if (kept.empty()) {
      ADD_FAILURE() << "no replay was kept";
    }
    for (const auto& [replay, mode] : kept) {
      for (const ReplayFile& file : replay.startFiles) {
        if (file.contents && file.contents->find(text) != std::string::npos) {
          return true;
        }
      }
    }
    return false;
  }

  ScratchDirectory scratch_;
  const fs::path folder_ = scratch_.path() / "game";
  const fs::path private_ = scratch_.path() / "player";
};

TEST_F(SharedFolderTest, APlantedTmpDatLinkNeverBringsAPrivateFileIntoAReplay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << kNeedsRoot;
  }
  Plant(folder_ / "Tmp.Dat", private_ / "secret");
  const ProgramEnd end = Play();
  ASSERT_TRUE(end.exited);
  EXPECT_FALSE(Carry(kSecret)) << end.errors;
  EXPECT_EQ(ReadBytes(private_ / "secret"), kSecret);
  EXPECT_TRUE(fs::is_symlink(folder_ / "Tmp.Dat")) << "the game writes nothing through it";
}

TEST_F(SharedFolderTest, AnotherUsersScoreDatLinkCreatesAndReadsNothingElsewhere) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << kNeedsRoot;
  }
  // A link to nothing: a save through it would create a file where the other user chose.
  Plant(folder_ / "Score.Dat", private_ / "planted");
  ProgramEnd end = Play();
  ASSERT_TRUE(end.exited);
  EXPECT_FALSE(fs::exists(fs::symlink_status(private_ / "planted")));
  EXPECT_EQ(FileNames(private_), std::vector<std::string>{"secret"});
  // The first start of an installed game would copy the supplied score through it.
  fs::create_directories(scratch_.path() / "share");
  WriteBytes(scratch_.path() / "share/Score.Dat", "3,\"Ann\"\r\n");
  std::string failure;
  EXPECT_TRUE(CopySuppliedScore({folder_, scratch_.path() / "share"}, failure)) << failure;
  EXPECT_EQ(FileNames(private_), std::vector<std::string>{"secret"});

  // A link to the player's private file: it is neither carried nor written over.
  fs::remove_all(folder_ / "replays");
  Plant(folder_ / "Score.Dat", private_ / "secret");
  end = Play();
  ASSERT_TRUE(end.exited);
  EXPECT_FALSE(Carry(kSecret)) << end.errors;
  EXPECT_EQ(ReadBytes(private_ / "secret"), kSecret);
}

TEST_F(SharedFolderTest, AReplaysLinkIsNotFollowedSoPruningRemovesNothingElsewhere) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << kNeedsRoot;
  }
  const fs::path elsewhere = scratch_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  for (int day = 1; day <= 25; ++day) {
    WriteBytes(elsewhere / ("2020-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                            "_120000_score-1.ghreplay"),
               "someone's");
  }
  Plant(folder_ / "replays", elsewhere);
  const ProgramEnd end = Play();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(FileNames(elsewhere).size(), 25u);
  EXPECT_EQ(end.errors, "glimmerhunter: the game's replay is not kept: cannot keep replays in " +
                            (folder_ / "replays").string() +
                            ": it is a link, which is not followed\n");
}

// A file of someone else's that the player may read but not write, put in the folder with a
// hard link (which needs no link of the other user's to follow): not the player's to send.
TEST_F(SharedFolderTest, AStartFileThePlayerCannotWriteIsNotCarried) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << kNeedsRoot;
  }
  ASSERT_EQ(::chown(folder_.c_str(), kOther, kOther), 0); // the player here is nobody
  for (const std::string& name : FileNames(folder_)) {
    ASSERT_EQ(::chown((folder_ / name).c_str(), kOther, kOther), 0);
  }
  fs::permissions(private_, fs::perms::all);
  WriteBytes(private_ / "root's", "7,\"Root-only-to-write\"\r\n");
  fs::permissions(private_ / "root's", fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
  fs::remove(folder_ / "Score.Dat");
  fs::create_hard_link(private_ / "root's", folder_ / "Score.Dat");
  const ProgramEnd end = Play(true);
  ASSERT_TRUE(end.exited);
  ASSERT_EQ(end.status, 0) << end.output << end.errors;
  EXPECT_FALSE(Carry("Root-only-to-write"));
  EXPECT_TRUE(Carry(ReadBytes(folder_ / "Speed.Dat"))) << "Speed.Dat is the player's";
}

// A replay carries the best score and the checkpoint: it is no more readable than they are.
TEST_F(SharedFolderTest, AReplayIsNoMoreReadableThanTheFilesItCarries) {
  struct Case {
    const char* what;
    fs::perms score;
    fs::perms speed;
    unsigned replay;
  };
  using P = fs::perms;
  const P rw = P::owner_read | P::owner_write;
  const Case cases[] = {
      {"a private best score", rw, rw | P::group_read | P::others_read, 0600},
      {"a shared best score", rw | P::group_read | P::group_write | P::others_read,
       rw | P::group_read | P::others_read, 0644},
      {"a shared best score with a private speed", rw | P::group_read | P::group_write, rw, 0600},
      {"a score for the group", rw | P::group_read | P::group_write,
       rw | P::group_read | P::others_read, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_ / "replays");
    WriteBytes(folder_ / "Score.Dat", "-1,\"Old\"\r\n");
    fs::permissions(folder_ / "Score.Dat", c.score);
    fs::permissions(folder_ / "Speed.Dat", c.speed);
    const ProgramEnd end = Play();
    ASSERT_TRUE(end.exited);
    const auto kept = KeptReplays();
    ASSERT_FALSE(kept.empty()) << end.errors;
    for (const auto& [replay, mode] : kept) {
      EXPECT_EQ(mode, c.replay) << std::oct << mode;
    }
  }
}

} // namespace
} // namespace gh::test
