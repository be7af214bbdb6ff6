// A replay's scratch folder: its game's safe saves are made whole as ever, seen by the tracker
// as ever, and never forced out to the disk, which only costs waits for a folder that goes.
// SPDX-License-Identifier: MIT
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "host/FileCalls.h"
#include "platform/DosFiles.h"
#include "replay/OutputTracker.h"
#include "replay/ScratchFolder.h"
#include "replay/WatchedDosFiles.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

// The host's calls, with the renames and the ones that force data out to the disk counted.
struct CountedCalls : gh::ScratchFileCalls {
  int renames = 0;
  int syncs = 0;
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    ++renames;
    return gh::HostFileCalls().Rename(from, to, replace);
  }
  int Sync(gh::FileHandle file) override {
    ++syncs;
    return gh::HostFileCalls().Sync(file);
  }
  int SyncDirectory(const std::string& path) override {
    ++syncs;
    return gh::HostFileCalls().SyncDirectory(path);
  }
};

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The game's safe save of its best score: a new file beside it, written, flushed and renamed
// over it.
void SaveBestScore(gh::DosFiles& files) {
  std::string created;
  const gh::DosOpenResult opened = files.CreateUnique("Score.Dat", created);
  ASSERT_EQ(opened.error, gh::DosError::None);
  ASSERT_EQ(files.Write(opened.handle, "120,\"Ann\"\r\n").error, gh::DosError::None);
  EXPECT_EQ(files.Flush(opened.handle), gh::DosError::None);
  EXPECT_EQ(files.Rename(created, "Score.Dat"), gh::DosError::None);
  EXPECT_EQ(files.Close(opened.handle), gh::DosError::None);
  EXPECT_EQ(files.Flush(opened.handle), gh::DosError::InvalidHandle) << "a closed handle";
}

TEST(ScratchFiles, ASafeSaveInTheScratchFolderIsWholeTrackedAsEverAndNeverForcedOut) {
  gh::ScratchDirectory onDisk;
  std::ofstream(onDisk.path() / "Score.Dat", std::ios::binary) << "5,\"Old\"\r\n";
  gh::OutputTracker asEver;
  {
    gh::WatchedDosFiles files(asEver);
    SaveBestScore(files);
  }
  EXPECT_EQ(Bytes(onDisk.path() / "Score.Dat"), "120,\"Ann\"\r\n");

  gh::ScratchDirectory scratch;
  std::ofstream(scratch.path() / "Score.Dat", std::ios::binary) << "5,\"Old\"\r\n";
  gh::OutputTracker tracker;
  CountedCalls host;
  gh::ScratchFileCalls scratchCalls(static_cast<gh::FileCalls&>(host));
  gh::WatchedDosFiles files(tracker);
  files.KeepOffTheDisk(scratchCalls);
  SaveBestScore(files);
  EXPECT_EQ(Bytes(scratch.path() / "Score.Dat"), "120,\"Ann\"\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
      << "no temporary file left";
  EXPECT_EQ(host.renames, 1) << "the save went through the scratch folder's calls";
  EXPECT_EQ(host.syncs, 0) << "nothing forced out to the disk";
  EXPECT_EQ(tracker.fileWrites(), asEver.fileWrites());
}

} // namespace
