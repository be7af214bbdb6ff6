// The file channels: numbers, busy channels, modes, the full close.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "ErrorOf.h"
#include "host/FileCalls.h"
#include "host/HeldFiles.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "runtime/RuntimeError.h"
#include "support/FaultyFileCalls.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

using test::ErrorOf;
using Names = std::vector<std::string>;

// Drives FileChannels through real files in a scratch directory, checking the error numbers and
// what is left on the disk. ErrorOf runs a call and gives the number of the run-time error it
// raised, or 0 for none; a call made outside it is expected to succeed. Channels work on dos, so
// dos.OpenCount() shows whether a handle stayed open behind them. The record functions take their
// channel from the same table, which is why a channel opened by hand can block them.
class FileChannelsTest : public ::testing::Test {
protected:
  // Members are destroyed from the bottom up: the channels go before the DosFiles they work on,
  // and both before the directory their files lie in.
  test::ScratchDirectory directory;
  DosFiles dos;
  FileChannels channels{dos};
};

TEST_F(FileChannelsTest, ChannelNumbersOutsideTheRangeOrNotOpenAreBad) {
  test::WriteBytes("Speed.Dat", "12\r\n");
  std::uint8_t byte = 0;
  // 0 and 256 lie just outside the accepted range of 1 to 255.
  for (const int channel : {0, -1, 256, 1000}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(ErrorOf([&] { channels.Open(channel, "Speed.Dat", FileMode::Input); }), 52);
    // InUse answers false for a number outside the range; unlike Open it does not raise.
    EXPECT_FALSE(channels.InUse(channel));
  }
  EXPECT_EQ(ErrorOf([&] { channels.Open(255, "Speed.Dat", FileMode::Input); }), 0);
  channels.Close(255);
  // channel 7 is not open
  EXPECT_EQ(ErrorOf([&] { channels.Read(7, &byte, 1); }), 52);
  EXPECT_EQ(ErrorOf([&] { channels.Write(7, "x"); }), 52);
  EXPECT_EQ(ErrorOf([&] { channels.Seek(7, 0); }), 52);
  EXPECT_EQ(ErrorOf([&] { channels.Length(7); }), 52);
  EXPECT_EQ(ErrorOf([&] { channels.Close(7); }), 52);
}

TEST_F(FileChannelsTest, BusyChannelIsAlreadyOpenAndTheFileIsLeftAlone) {
  test::WriteBytes("Score.Dat", "57,\"Ann\"\r\n");
  test::WriteBytes("Tmp.Dat", "1\r\n");
  channels.Open(5, "Other.Dat", FileMode::Output);
  // Reading a file that another channel holds for Output is allowed; it is opening to write that a
  // second channel is refused.
  channels.Open(2, "Other.Dat", FileMode::Input);

  EXPECT_EQ(
      ErrorOf([&] {
        // Score.Dat is open nowhere, so 55 comes from channel 5 alone. It must come before a new
        // file is made, or the listing below would show one.
        WriteRecord(channels, "Score.Dat", 5, {99, std::string("Bob")}, WriteMethod::SafeReplace);
      }),
      55);
  EXPECT_EQ(ErrorOf([&] { WriteRecord(channels, "Tmp.Dat", 5, {7}, WriteMethod::InPlace); }), 55);
  // Tmp.Dat holds 1, so a value still at -1 proves that nothing was stored.
  std::int32_t value = -1;
  EXPECT_EQ(ErrorOf([&] { ReadRecord(channels, "Tmp.Dat", 2, {&value}); }), 55);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), "57,\"Ann\"\r\n");
  EXPECT_EQ(test::ReadBytes("Tmp.Dat"), "1\r\n");
  EXPECT_EQ(test::FileNames(), (Names{"Other.Dat", "Score.Dat", "Tmp.Dat"}));
  EXPECT_TRUE(channels.InUse(5)); // the channel's own file stays open
}

TEST_F(FileChannelsTest, FileOpenOnAnotherChannelCannotBeOpenedForWriting) {
  test::WriteBytes("Score.Dat", "57,\"Ann\"\r\n");
  channels.Open(4, "Score.Dat", FileMode::Input);
  for (const FileMode mode :
       {FileMode::Output, FileMode::Binary, FileMode::Update, FileMode::Replace}) {
    EXPECT_EQ(ErrorOf([&] { channels.Open(5, "Score.Dat", mode); }), 55)
        << "mode " << static_cast<int>(mode);
    // Another spelling of the same file is caught too, so comparing the names as given would not
    // do.
    EXPECT_EQ(ErrorOf([&] { channels.Open(5, "./Score.Dat", mode); }), 55) << "same file";
  }
  EXPECT_EQ(ErrorOf([&] { channels.Open(6, "Score.Dat", FileMode::Input); }), 0) << "reading";
  // Output would empty the file on opening, so the refusal has to come before the file is touched.
  EXPECT_EQ(test::ReadBytes("Score.Dat"), "57,\"Ann\"\r\n");

  // A pending replacement holds its file though the file does not exist yet.
  channels.Open(1, "Tmp.Dat", FileMode::Replace);
  // Update on a missing name succeeds otherwise, as FilesAreUsedOnlyAsOpened shows, so 55 can come
  // only from the replacement pending on channel 1.
  EXPECT_EQ(ErrorOf([&] { channels.Open(2, "Tmp.Dat", FileMode::Update); }), 55);
}

TEST_F(FileChannelsTest, LowestFreeChannel) {
  test::WriteBytes("Sound00.Snd", "RIFF");
  EXPECT_EQ(channels.LowestFree(), 1);
  for (const int channel : {1, 2, 4}) {
    channels.Open(channel, "Sound00.Snd", FileMode::Input);
  }
  EXPECT_EQ(channels.LowestFree(), 3);
  for (int channel = 1; channel <= FileChannels::kMaxChannel; ++channel) {
    if (!channels.InUse(channel)) {
      channels.Open(channel, "Sound00.Snd", FileMode::Input);
    }
  }
  EXPECT_EQ(ErrorOf([&] { channels.LowestFree(); }), 67);
  channels.Close(200);
  // Every other channel is still busy, so the one just closed is the lowest free.
  EXPECT_EQ(channels.LowestFree(), 200);
}

TEST_F(FileChannelsTest, CloseAllClosesEveryFileAndDropsAPendingReplacement) {
  test::WriteBytes("Score.Dat", "57,\"Ann\"\r\n");
  test::WriteBytes("Speed.Dat", "12\r\n");
  channels.Open(3, "Speed.Dat", FileMode::Input);
  channels.Open(9, "Sound00.Snd", FileMode::Binary);
  channels.Open(5, "Score.Dat", FileMode::Replace);
  // These bytes go to the replacement's own file. CloseAll discards it, so the old score must
  // still be there afterwards.
  channels.Write(5, "0,\"\"\r\n");
  ASSERT_EQ(dos.OpenCount(), 3u);

  channels.CloseAll();
  for (const int channel : {3, 5, 9}) {
    EXPECT_FALSE(channels.InUse(channel));
  }
  EXPECT_EQ(dos.OpenCount(), 0u);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), "57,\"Ann\"\r\n");
  EXPECT_EQ(test::FileNames(), (Names{"Score.Dat", "Sound00.Snd", "Speed.Dat"}));
  EXPECT_EQ(channels.LowestFree(), 1);
}

TEST_F(FileChannelsTest, BinaryCreatesAMissingFileAndReadsSeeksAndWrites) {
  channels.Open(1, "Sound05.Snd", FileMode::Binary);
  EXPECT_TRUE(std::filesystem::exists("Sound05.Snd"));
  EXPECT_EQ(channels.Length(1), 0);
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(channels.Read(1, buffer, sizeof buffer), 0u);
  channels.Write(1, "RIFFdata");
  // Offsets count from 0 and the write left the position at 8. From 4 only four bytes remain, so a
  // request for eight returns 4 and raises nothing.
  channels.Seek(1, 4);
  EXPECT_EQ(channels.Read(1, buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, buffer + 4), "data");
  EXPECT_EQ(channels.Length(1), 8);
  EXPECT_EQ(ErrorOf([&] { channels.Seek(1, -1); }), 63);
  channels.Close(1);
  EXPECT_EQ(test::ReadBytes("Sound05.Snd"), "RIFFdata");
}

TEST_F(FileChannelsTest, FilesAreUsedOnlyAsOpened) {
  test::WriteBytes("Speed.Dat", "12\r\n");
  std::uint8_t byte = 0;
  channels.Open(3, "Speed.Dat", FileMode::Input);
  EXPECT_EQ(ErrorOf([&] { channels.Write(3, "x"); }), 54);
  EXPECT_EQ(ErrorOf([&] { channels.Truncate(3, 0); }), 54);
  // Tmp.Dat does not exist yet: Update creates it and gives write access only, so the Read below
  // is refused.
  channels.Open(1, "Tmp.Dat", FileMode::Update);
  EXPECT_EQ(ErrorOf([&] { channels.Read(1, &byte, 1); }), 54);
  EXPECT_EQ(test::ReadBytes("Speed.Dat"), "12\r\n");
}

TEST_F(FileChannelsTest, ANameThatIsNotARegularFileIsRefusedAtOnce) {
  // A named pipe would hold an open or a read up for ever; each is refused as DOS refuses a
  // directory, before anything waits (the alarm ends a test that hangs).
  struct Kind {
    const char* what;
    std::function<void(const char*)> make;
  };
  const Kind kinds[] = {
      {"directory", [](const char* name) { std::filesystem::create_directory(name); }},
      {"named pipe", [](const char* name) { ASSERT_EQ(::mkfifo(name, 0666), 0); }},
      {"device", [](const char* name) { std::filesystem::create_symlink("/dev/zero", name); }},
      {"socket",
       [](const char* name) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, name);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
  };
  ::alarm(10);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    kind.make("Tmp.Dat");
    std::int32_t value = 0;
    EXPECT_EQ(ErrorOf([&] { ReadRecord(channels, "Tmp.Dat", 2, {&value}); }), 75);
    EXPECT_EQ(ErrorOf([&] { WriteRecord(channels, "Tmp.Dat", 1, {1}, WriteMethod::InPlace); }), 75);
    EXPECT_EQ(ErrorOf([&] { WriteRecord(channels, "Tmp.Dat", 1, {1}, WriteMethod::SafeReplace); }),
              75);
    for (const FileMode mode : {FileMode::Input, FileMode::Output, FileMode::Binary,
                                FileMode::Update, FileMode::Replace}) {
      EXPECT_EQ(ErrorOf([&] { channels.Open(3, "Tmp.Dat", mode); }), 75)
          << "mode " << static_cast<int>(mode);
    }
    EXPECT_EQ(dos.OpenCount(), 0u);
    EXPECT_EQ(test::FileNames(), Names{"Tmp.Dat"});
    EXPECT_FALSE(std::filesystem::is_regular_file("Tmp.Dat"));
    // Removes the link itself and not its target, and frees the name for the next kind.
    std::filesystem::remove("Tmp.Dat");
  }
  ::alarm(0);
}

TEST_F(FileChannelsTest, TemporaryFilesAreNewEachTimeAndTheOnesAStoppedSaveLeftGoAtTheNextSave) {
  const std::string score = "99,\"Bob\"\r\n";
  test::WriteBytes("Score.Dat", "57,\"Ann\"\r\n");
  // Names of the form file.number-number.new are what saves make. The next save of Score.Dat
  // removes this one, but not the file of the same form that belongs to Tmp.Dat.
  test::WriteBytes("Score.Dat.4242-7.new", "12,\"Ha"); // a save killed half-way
  test::WriteBytes("Score.Dat.new", "12,\"Half");      // the fixed name saves once used
  test::WriteBytes("Score.Dat.bak", "1,\"Kept\"\r\n"); // not a name saves make
  test::WriteBytes("Tmp.Dat.4242-7.new", "1\r\n");     // another file's
  // The name fits a save's file, but opening a pipe to check it could wait for ever; the alarm
  // below ends the test then.
  ASSERT_EQ(::mkfifo("Score.Dat.77-1.new", 0666), 0);  // not made by a save: left alone
  // A save going on in another program: its new file is held open, so it is not stale.
  DosFiles other;
  std::string busy;
  const DosOpenResult pending = other.CreateUnique("Score.Dat", busy);
  ASSERT_EQ(pending.error, DosError::None);
  ::alarm(10);

  WriteRecord(channels, "Score.Dat", 5, {99, std::string("Bob")}, WriteMethod::SafeReplace);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), score);
  Names expected{"Score.Dat", "Score.Dat.77-1.new", "Score.Dat.bak", busy, "Tmp.Dat.4242-7.new"};
  // The name in busy is chosen at run time, so its place in the sorted listing is not known
  // beforehand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::FileNames(), expected);

  // Once the other program is gone its file counts as left behind.
  other.Close(pending.handle);
  WriteRecord(channels, "Score.Dat", 5, {99, std::string("Bob")}, WriteMethod::SafeReplace);
  EXPECT_EQ(test::FileNames(),
            (Names{"Score.Dat", "Score.Dat.77-1.new", "Score.Dat.bak", "Tmp.Dat.4242-7.new"}));
  ::alarm(0);

  // Every creation makes a file of its own, however many are pending.
  std::string first, second;
  const DosOpenResult a = dos.CreateUnique("Score.Dat", first);
  const DosOpenResult b = dos.CreateUnique("Score.Dat", second);
  ASSERT_EQ(a.error, DosError::None);
  ASSERT_EQ(b.error, DosError::None);
  EXPECT_NE(first, second);
  EXPECT_NE(dos.IdOf(a.handle).id, dos.IdOf(b.handle).id);
  // Both new files are held open by this same DosFiles, and the sweep must spare its own pending
  // files as well as another program's.
  EXPECT_EQ(dos.RemoveAbandoned("Score.Dat"), DosError::None);
  EXPECT_TRUE(std::filesystem::exists(first)) << "held open, so not abandoned";
}

// The emulated PC's files over the fake disk's calls, with waits of their own.
class HeldDosFiles : public DosFiles {
public:
  HeldDosFiles(FileCalls& calls, HeldFiles& held) {
    UseFileCalls(calls);
    UseHeldFiles(held);
  }
};

// Every open of the DOS files goes through the host's file calls, so another program's hold
// on the best score's file (a sharing violation on Windows, EBUSY from the fake disk here) is
// met the same way on every system: waited for, then the score read from and saved to its
// stand-in while the hold lasts, and Score.Dat itself left as it was.
TEST(HeldScoreFile, IsReadAndSavedThroughItsStandInWhileAnotherProgramHoldsIt) {
  test::ScratchDirectory directory;
  test::WriteBytes("Score.Dat", "57,\"Ann\"\r\n");
  test::FaultyFileCalls calls;
  calls.heldFiles = {"Score.Dat"};
  HeldFiles held;
  held.SetPatience({0.01, 0.01, 0.03});
  // What the program had of the file before the hold: newer than what the disk shows.
  held.Watch("Score.Dat", std::string("64,\"Cy\"\r\n"), false, calls);
  HeldDosFiles dos(calls, held);
  FileChannels channels(dos);

  std::int32_t score = 0;
  std::string name;
  ReadRecord(channels, "Score.Dat", 4, {&score, &name});
  EXPECT_EQ(score, 64) << "read from the program's own content, not the held file";
  EXPECT_EQ(name, "Cy");
  EXPECT_TRUE(held.standingIn());

  WriteRecord(channels, "Score.Dat", 1, {99, std::string("Bob")}, WriteMethod::SafeReplace);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), "57,\"Ann\"\r\n");
  EXPECT_EQ(test::ReadBytes("Score.Dat.pending"), "99,\"Bob\"\r\n");
  ReadRecord(channels, "Score.Dat", 4, {&score, &name});
  EXPECT_EQ(score, 99);

  // Let go: the next save goes into Score.Dat, and the stand-in goes.
  calls.heldFiles.clear();
  WriteRecord(channels, "Score.Dat", 1, {120, std::string("Di")}, WriteMethod::SafeReplace);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), "120,\"Di\"\r\n");
  EXPECT_EQ(test::FileNames(), Names{"Score.Dat"});
}

} // namespace
} // namespace gh
