// The real program on folders whose locks do not work as on a local disk: without locks at
// all (the probe's flock fails with ENOLCK), and with NFS's locks (only a file open for
// writing can be locked). A new best score is saved and nothing is left behind; a folder that
// cannot be locked is said so; a second copy is still turned away where locks work at all.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ProbedProgram.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

const std::string kOldScore = "-1,\"Old\"\r\n";
// As the kill test plays: into the wall at once, the name K, the window closed at the HighScore.
constexpr const char* kKeys = "0.05 t32;0.10 k40;0.15 k82;@0.05 t75;@0.10 k40;@0.15 q";

ProgramStart InFolder(const fs::path& folder, const std::string& locks, const std::string& keys) {
  return WithSaveProbe(folder, keys, locks);
}

TEST(LocksTest, SavesLeaveNothingBehindWithoutLocksOrWithNfsLocks) {
  struct Case {
    const char* locks;
    std::string errors; // on standard error
  };
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "game";
  const Case cases[] = {
      {"none", "glimmerhunter: cannot lock the game folder " + folder.string() +
                   " (No locks available): a second copy of the game started in it would not "
                   "be noticed\n"},
      {"nfs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locks);
    fs::remove_all(folder);
    fs::create_directory(folder);
    CopyGameFolder(folder);
    WriteBytes(folder / "Speed.Dat", "1\r\n");
    WriteBytes(folder / "Score.Dat", kOldScore);
    const std::vector<std::string> before = FileNames(folder);
    const ProgramEnd end = RunProgram(InFolder(folder, c.locks, kKeys));
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errors, c.errors);
    const std::string score = ReadBytes(folder / "Score.Dat");
    EXPECT_TRUE(score.ends_with(",\"K\"\r\n")) << score;
    std::vector<std::string> expected = before;
    expected.push_back(".glimmerhunter.lock");
    expected.push_back("replays"); // the game's replay, and nothing half written beside it
    std::sort(expected.begin(), expected.end());
    // Tmp.Dat is the game's own, there when the diamond stood in the face's way (a pickup
    // makes the game checkpoint); only what a save leaves behind counts here.
    std::vector<std::string> left = FileNames(folder);
    std::erase(left, "Tmp.Dat");
    EXPECT_EQ(left, expected);
    const std::vector<std::string> replays = FileNames(folder / "replays");
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_TRUE(replays.front().ends_with(".ghreplay")) << replays.front();
  }

  // With NFS's locks a second copy is still turned away.
  ChildProgram first(InFolder(folder, "nfs", "5.0 q"));
  ::usleep(300'000);
  const ProgramEnd second = RunProgram(InFolder(folder, "nfs", "0.1 q"));
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.errors,
            "glimmerhunter: the game is already running in " + folder.string() + "\n");
  first.Stop();
  EXPECT_EQ(first.Finish().status, 0);
}

} // namespace
} // namespace gh::test
