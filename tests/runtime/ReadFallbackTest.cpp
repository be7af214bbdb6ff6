// The read fallback folder behind the current directory: the supplied files of an installed
// game read where they lie, everything written kept in the player's folder.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "ErrorOf.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "support/ScratchDirectory.h"
#include "support/UnprivilegedAccess.h"

namespace gh {
namespace {

namespace fs = std::filesystem;
using test::ErrorOf;

class ReadFallbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    supplied = directory.path() / "supplied";
    player = directory.path() / "player";
    fs::create_directories(supplied);
    fs::create_directories(player);
    test::WriteBytes(supplied / "Speed.Dat", "12\r\n");
    test::WriteBytes(supplied / "Score.Dat", "5,\"Ann\"\r\n");
    test::WriteBytes(supplied / "Sound00.Snd", "RIFF-supplied");
    fs::current_path(player);
    dos.SetReadFallback(supplied.string());
  }

  // What a channel opened in mode reads of the file, up to 64 bytes.
  std::string ReadThrough(const std::string& name, FileMode mode) {
    channels.Open(1, name, mode);
    std::uint8_t buffer[64];
    const std::size_t got = channels.Read(1, buffer, sizeof buffer);
    channels.Close(1);
    return std::string(reinterpret_cast<const char*>(buffer), got);
  }

  // The supplied folder as it was laid out, byte for byte.
  void ExpectSuppliedUntouched() {
    EXPECT_EQ(test::ReadBytes(supplied / "Speed.Dat"), "12\r\n");
    EXPECT_EQ(test::ReadBytes(supplied / "Score.Dat"), "5,\"Ann\"\r\n");
    EXPECT_EQ(test::ReadBytes(supplied / "Sound00.Snd"), "RIFF-supplied");
    EXPECT_EQ(std::distance(fs::directory_iterator(supplied), fs::directory_iterator{}), 3);
  }

  test::ScratchDirectory directory;
  fs::path supplied;
  fs::path player;
  DosFiles dos;
  FileChannels channels{dos};
};

TEST_F(ReadFallbackTest, SuppliedFilesAreReadWhereTheyLieAndThePlayersOwnComeFirst) {
  EXPECT_EQ(ReadThrough("Speed.Dat", FileMode::Input), "12\r\n");
  EXPECT_EQ(ReadThrough("Sound00.Snd", FileMode::Binary), "RIFF-supplied");
  EXPECT_FALSE(fs::exists(player / "Sound00.Snd")) << "nothing is created beside it";

  test::WriteBytes(player / "Speed.Dat", "30\r\n");
  test::WriteBytes(player / "Sound00.Snd", "RIFF-players");
  EXPECT_EQ(ReadThrough("Speed.Dat", FileMode::Input), "30\r\n");
  EXPECT_EQ(ReadThrough("Sound00.Snd", FileMode::Binary), "RIFF-players");
  ExpectSuppliedUntouched();
}

TEST_F(ReadFallbackTest, EverythingWrittenGoesToThePlayersFolder) {
  {
    // Even with file permissions counting (the tests may run as root), no write is tried in
    // the supplied folder: it is made read-only as an installed one is.
    fs::permissions(supplied,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::permissions(directory.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(player, fs::perms::all, fs::perm_options::add);
    test::UnprivilegedAccess asAUser;

    WriteRecord(channels, "Score.Dat", 2, {9, std::string("Bob")}, WriteMethod::SafeReplace);
    WriteRecord(channels, "Tmp.Dat", 3, {7}, WriteMethod::InPlace);
    channels.Open(4, "Speed.Dat", FileMode::Output);
    channels.Write(4, "4\r\n");
    channels.Close(4);
  }
  fs::permissions(supplied, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(test::ReadBytes(player / "Score.Dat"), "9,\"Bob\"\r\n");
  EXPECT_EQ(test::ReadBytes(player / "Tmp.Dat"), "7\r\n");
  EXPECT_EQ(test::ReadBytes(player / "Speed.Dat"), "4\r\n");
  EXPECT_EQ(ReadThrough("Score.Dat", FileMode::Input), "9,\"Bob\"\r\n") << "read back";
  ExpectSuppliedUntouched();
}

TEST_F(ReadFallbackTest, ASuppliedFileOpensReadOnlyAndCountsAsTheOneOfItsName) {
  channels.Open(1, "Sound00.Snd", FileMode::Binary);
  // As on a write-protected disk, the open succeeds and a write is refused.
  EXPECT_EQ(ErrorOf([&] { channels.Write(1, "x"); }), 75);
  channels.Open(1, "Sound00.Snd", FileMode::Binary);
  // The name stands for the supplied file while no file of the player's has it.
  EXPECT_EQ(ErrorOf([&] { channels.Open(2, "Sound00.Snd", FileMode::Output); }), 55);
  channels.Close(1);

  // Removing and renaming look only in the player's folder.
  EXPECT_EQ(dos.Remove("Speed.Dat"), DosError::FileNotFound);
  EXPECT_EQ(dos.Rename("Score.Dat", "Old.Dat"), DosError::FileNotFound);
  EXPECT_EQ(dos.CheckWriteAccess("Score.Dat"), DosError::FileNotFound);
  ExpectSuppliedUntouched();
}

TEST_F(ReadFallbackTest, AFileInNeitherFolderIsNotFoundAndNamedForTheReport) {
  EXPECT_EQ(dos.lastMissing(), "");
  EXPECT_EQ(ErrorOf([&] { ReadThrough("Sprite00.Pic", FileMode::Input); }), 53);
  EXPECT_EQ(dos.lastMissing(), "Sprite00.Pic");
  EXPECT_EQ(ReadThrough("Speed.Dat", FileMode::Input), "12\r\n");
  EXPECT_EQ(dos.lastMissing(), "Sprite00.Pic") << "kept until another file is missing";
  // A sound file missing from both is created empty in the player's folder, as ever.
  EXPECT_EQ(ReadThrough("Sound01.Snd", FileMode::Binary), "");
  EXPECT_TRUE(fs::exists(player / "Sound01.Snd"));
  // Absolute names are never looked up in the supplied folder.
  EXPECT_EQ(dos.OpenRead((player / "Speed.Dat").string()).error, DosError::FileNotFound);
  ExpectSuppliedUntouched();
}

} // namespace
} // namespace gh
