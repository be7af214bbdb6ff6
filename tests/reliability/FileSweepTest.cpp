// The fault sweep of the program's own files (the settings file, the first start's Score.Dat
// and the screenshots): each written once for every call it makes to the host's files, with
// that one call failing for every kind of failure a disk gives, and once with the disk
// stopping dead after each call. Whatever happens, the old file or the new one is there
// whole, no temporary file is left (a stopped one goes at the next write), the player's text
// is kept and a failure comes with a message that names the file.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "SweptDisk.h"
#include "app/GameFolder.h"
#include "app/Settings.h"
#include "host/FileCalls.h"
#include "host/sdl/Screenshot.h"
#include "support/FaultyFileCalls.h"
#include "support/PngFile.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

struct ErrorClass {
  const char* name;
  int error;
};
constexpr ErrorClass kErrorClasses[] = {
    {"missing", ENOENT},   {"access refused", EACCES}, {"read-only", EROFS},
    {"no handle", EMFILE}, {"disk full", ENOSPC},      {"I/O error", EIO},
};

// One of the program's writes: laid out afresh, done over the calls, and judged.
struct Scenario {
  const char* name;
  std::function<void()> reset;
  // Returns the message of a failure, empty when it went through.
  std::function<std::string(FileCalls&)> run;
  // Whether what is on the disk is the old state or the new one, whole.
  std::function<bool()> whole;
  // Whether it is the new one.
  std::function<bool()> done;
  // The folders where no temporary file may be left.
  std::vector<fs::path> folders;
};

bool NoTemporaries(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (!fs::is_directory(folder)) {
      continue;
    }
    for (const std::string& name : FileNames(folder)) {
      if (name.ends_with(".new")) {
        return false;
      }
    }
  }
  return true;
}

std::string Read(const fs::path& file) {
  return fs::is_regular_file(file) ? ReadBytes(file) : std::string("(none)");
}

const std::string kPlayersText = "# my own settings\n"
                                 "volume = 30   ; quiet at night\n"
                                 "colour = red\n"
                                 "\n"
                                 "window_width = 700\n";

Scenario KeepingTheSettings(const fs::path& root) {
  const fs::path file = SettingsFileIn(root / "config");
  std::string changed = kPlayersText;
  changed.replace(changed.find("700"), 3, "1000");
  return {"the settings kept at the end",
          [=] {
            fs::remove_all(root / "config");
            fs::create_directories(file.parent_path());
            WriteBytes(file, kPlayersText);
          },
          [=](FileCalls& calls) {
            const SettingsFile read = ReadSettingsFile(file, calls);
            if (read.state == SettingsFile::State::Unreadable) {
              return read.unreadable;
            }
            Settings keep = read.settings;
            keep.windowWidth = 1000;
            std::string failure;
            WriteSettingsFile(file, read, keep, failure, calls);
            return failure;
          },
          [=] { return Read(file) == kPlayersText || Read(file) == changed; },
          [=] { return Read(file) == changed; },
          {file.parent_path()}};
}

Scenario MakingTheSettings(const fs::path& root) {
  const fs::path file = SettingsFileIn(root / "config");
  return {"the settings made at the first end",
          [=] { fs::remove_all(root / "config"); },
          [=](FileCalls& calls) {
            std::string failure;
            WriteSettingsFile(file, ReadSettingsFile(file, calls), Settings{.volume = 40}, failure,
                              calls);
            return failure;
          },
          [=] { return !fs::exists(file) || Read(file) == SettingsText(Settings{.volume = 40}); },
          [=] { return Read(file) == SettingsText(Settings{.volume = 40}); },
          {file.parent_path()}};
}

Scenario FirstStart(const fs::path& root) {
  const GameFolder folder{root / "player/glimmerhunter", root / "share"};
  const std::string supplied = "3,\"Ann\"\r\n";
  return {"the first start",
          [=] {
            fs::remove_all(root / "player");
            fs::create_directories(folder.supplied);
            WriteBytes(folder.supplied / "Score.Dat", supplied);
          },
          [=](FileCalls& calls) {
            std::string failure;
            if (MakeGameFolder(folder, failure, calls)) {
              CopySuppliedScore(folder, failure, calls);
            }
            return failure;
          },
          [=] {
            return !fs::exists(folder.directory / "Score.Dat") ||
                   Read(folder.directory / "Score.Dat") == supplied;
          },
          [=] { return Read(folder.directory / "Score.Dat") == supplied; },
          {folder.directory}};
}

Scenario Screenshot(const fs::path& root) {
  const fs::path folder = root / "screenshots";
  RgbPicture picture{64, 48, std::vector<std::uint8_t>(64 * 48 * 3, 0x5A)};
  auto whole = [=](const fs::path& file) {
    const std::optional<RgbImage> image = ReadPng(file);
    return image && image->width == 64 && image->rgb == picture.rgb;
  };
  return {"a screenshot",
          [=] {
            fs::remove_all(folder);
            fs::create_directories(folder);
            WriteBytes(folder / "glimmerhunter-0001.png", "someone's picture");
          },
          [=](FileCalls& calls) {
            std::string failure;
            SaveScreenshot(folder, picture, failure, calls);
            return failure;
          },
          [=] {
            if (Read(folder / "glimmerhunter-0001.png") != "someone's picture") {
              return false;
            }
            for (const std::string& name : FileNames(folder)) {
              if (name.ends_with(".png") && name != "glimmerhunter-0001.png" &&
                  !whole(folder / name)) {
                return false;
              }
            }
            return true;
          },
          [=] { return whole(folder / "glimmerhunter-0002.png"); },
          {folder}};
}

using MakeScenario = Scenario (*)(const fs::path&);

class FileSweepTest : public ::testing::TestWithParam<std::tuple<MakeScenario, FileSystem>> {
protected:
  void SetUp() override {
    disk_.emplace(std::get<1>(GetParam()));
    if (!disk_->available()) {
      GTEST_SKIP() << disk_->reason();
    }
  }
  std::optional<SweptDisk> disk_;
};

TEST_P(FileSweepTest, EveryCallFailingInTurnAndTheDiskStoppingAfterEach) {
  const ScratchDirectory& scratch = disk_->scratch();
  const Scenario scenario = std::get<0>(GetParam())(disk_->root());
  scenario.reset();
  FaultyFileCalls clean;
  clean.syncs = false;
  ASSERT_EQ(scenario.run(clean), "");
  ASSERT_TRUE(scenario.done());
  const int calls = clean.callCount();

  int failed = 0, wentThrough = 0;
  for (int call = 1; call <= calls; ++call) {
    for (const ErrorClass& error : kErrorClasses) {
      const FaultyFileCalls::LoggedCall& failing = clean.log()[static_cast<std::size_t>(call - 1)];
      SCOPED_TRACE("call " + std::to_string(call) + ": " + failing.call + " " + failing.path +
                   " fails: " + error.name);
      scenario.reset();
      FaultyFileCalls disk;
      disk.syncs = false;
      disk.failingCall = call;
      disk.failure = error.error;
      const std::string message = scenario.run(disk);
      EXPECT_TRUE(scenario.whole());
      EXPECT_TRUE(NoTemporaries(scenario.folders));
      if (message.empty()) {
        ++wentThrough;
      } else {
        ++failed;
        // One line that names the file or its folder and says why.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_NE(message.find(scratch.path().string()), std::string::npos) << message;
        EXPECT_NE(message.find(": "), std::string::npos) << message;
      }
    }
  }

  int stoppedHalfWay = 0;
  for (int stopAfter = 0; stopAfter < calls; ++stopAfter) {
    SCOPED_TRACE("stopped after call " + std::to_string(stopAfter));
    scenario.reset();
    {
      FaultyFileCalls disk;
      disk.syncs = false;
      disk.stopAfter = stopAfter;
      EXPECT_THROW(scenario.run(disk), FilesStopped);
    }
    EXPECT_TRUE(scenario.whole());
    stoppedHalfWay += NoTemporaries(scenario.folders) ? 0 : 1;
    // The next write goes through and takes away what the stopped one left.
    FaultyFileCalls next;
    next.syncs = false;
    EXPECT_EQ(scenario.run(next), "");
    EXPECT_TRUE(scenario.done());
    EXPECT_TRUE(NoTemporaries(scenario.folders));
  }
  std::printf("file sweep, %s: each of its %d file calls failing with each of %zu errors: %d "
              "failed with a message, %d went through; stopped after each call: %d left a "
              "temporary file, gone at the next write\n",
              scenario.name, calls, std::size(kErrorClasses), failed, wentThrough, stoppedHalfWay);
  EXPECT_GT(failed, 0);
}

std::string ScenarioName(const ::testing::TestParamInfo<FileSweepTest::ParamType>& info) {
  const MakeScenario scenario = std::get<0>(info.param);
  const std::string name = scenario == &KeepingTheSettings  ? "KeepingTheSettings"
                           : scenario == &MakingTheSettings ? "MakingTheSettings"
                           : scenario == &FirstStart        ? "FirstStart"
                                                            : "Screenshot";
  return name + "On" + NameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(ProgramFiles, FileSweepTest,
                         ::testing::Combine(::testing::Values(&KeepingTheSettings,
                                                              &MakingTheSettings, &FirstStart,
                                                              &Screenshot),
                                            ::testing::ValuesIn(kSweptFileSystems)),
                         ScenarioName);

} // namespace
} // namespace gh::test
