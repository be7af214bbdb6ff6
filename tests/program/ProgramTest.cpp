#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool exited = false;
  int status = -1;
  std::string output;
  double seconds = 0;
};

// Runs the real executable in `folder` without a display, standard input from /dev/null
// and standard output into a file.
Outcome RunGame(const fs::path& folder, double timeoutSeconds) {
  fs::path outputFile = folder / "stdout.txt";
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    int in = open("/dev/null", O_RDONLY);
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(GH_EXECUTABLE, GH_EXECUTABLE, static_cast<char*>(nullptr));
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  while (true) {
    pid_t done = waitpid(child, &status, WNOHANG);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == child) {
      outcome.exited = WIFEXITED(status);
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (outcome.seconds > timeoutSeconds) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(outputFile, std::ios::binary);
  outcome.output.assign(std::istreambuf_iterator<char>(in), {});
  return outcome;
}

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override { gh::test::CopyGameFolder(folder_); }
  gh::test::ScratchDirectory directory_;
  const fs::path folder_ = directory_.path();
};

TEST_F(ProgramTest, MissingTitlePictureReportsFileNotFoundAndExitsAtOnce) {
  fs::remove(folder_ / "Sprite00.Pic");
  Outcome outcome = RunGame(folder_, 10.0);
  ASSERT_TRUE(outcome.exited) << "still running after " << outcome.seconds << " s";
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output.rfind("\r\nFile not found in ", 0), 0u) << outcome.output;
  EXPECT_EQ(outcome.output.find("Hit any key"), std::string::npos);
  EXPECT_EQ(outcome.output.substr(outcome.output.size() - 2), "\r\n");
  EXPECT_LT(outcome.seconds, 5.0);
}

TEST_F(ProgramTest, MissingTitleSoundIsCreatedEmptyAndEndsWithDivisionByZero) {
  fs::remove(folder_ / "Sound01.Snd");
  Outcome outcome = RunGame(folder_, 10.0);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output.rfind("\r\nDivision by zero in ", 0), 0u) << outcome.output;
  ASSERT_TRUE(fs::exists(folder_ / "Sound01.Snd"));
  EXPECT_EQ(fs::file_size(folder_ / "Sound01.Snd"), 0u);
}

TEST_F(ProgramTest, WithEveryFileInPlaceTheTitleWaitsForAKey) {
  Outcome outcome = RunGame(folder_, 1.5);
  EXPECT_FALSE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.output, "");
}

} // namespace
