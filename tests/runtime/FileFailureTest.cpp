// Data files that cannot be read or written: the run-time error that comes out, and what
// is left on the disk and on the channels afterwards.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ErrorOf.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "runtime/RuntimeError.h"
#include "support/FaultyDosFiles.h"
#include "support/ScratchDirectory.h"
#include "support/ScratchMount.h"
#include "support/UnprivilegedAccess.h"

// GCC says it builds with AddressSanitizer by a macro, clang by a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GH_CLANG_ADDRESS_SANITIZER 1
#endif
#endif

namespace gh {
namespace {

using test::ErrorOf;

namespace fs = std::filesystem;

// Ten bytes, the same length as the record WriteScore saves, so the tests tell old from new by
// content and not by size.
const std::string kOldScore = "57,\"Ann\"\r\n";
// The numbers and the last letter all differ from what WriteCheckpoint writes, so a rewrite that
// got even part of the way shows up in a byte comparison.
const std::string kOldCheckpoint = "12,40,14,55,20,3,\"\x02\",\"\x04\",7,\"R\"\r\n";

// The channels work on the same dos object the tests set faults on, so a fault set there reaches
// the next record call. Members go in reverse order: the channels before the DosFiles they were
// given, and the scratch directory last.
class FileFailureTest : public ::testing::Test {
protected:
  // Saves by SafeReplace on channel 5: the new record goes to a file of its own, which then takes
  // the old one's name. A failure before that rename therefore leaves the old bytes untouched.
  void WriteScore(const std::string& file = "Score.Dat") {
    WriteRecord(channels, file, 5, {99, std::string("Bob")}, WriteMethod::SafeReplace);
  }
  // Saves by InPlace on channel 1, so an existing file is itself overwritten and a failure
  // part-way can damage it. The floats come out without a fraction: 41.0f is written as 41.
  void WriteCheckpoint(const std::string& file = "Tmp.Dat") {
    WriteRecord(channels, file, 1,
                {13, 41.0f, 15.0f, 56.0f, 21.0f, 4, std::string("\x02"), std::string("\x04"), 8,
                 std::string("L")},
                WriteMethod::InPlace);
  }
  static std::vector<std::string> Listing(const fs::path& at = ".") { return test::FileNames(at); }
  // Channels 1 to 5 cover the ones this fixture's tests use. The count in dos is checked as well,
  // since a handle could stay open after its channel was given up.
  void ExpectEverythingClosed() {
    for (int channel = 1; channel <= 5; ++channel) {
      EXPECT_FALSE(channels.InUse(channel)) << "channel " << channel;
    }
    EXPECT_EQ(dos.OpenCount(), 0u);
  }

  test::ScratchDirectory directory;
  test::FaultyDosFiles dos;
  FileChannels channels{dos};
};

using Names = std::vector<std::string>;

TEST_F(FileFailureTest, MissingFileAndMissingDirectory) {
  std::int32_t speed = 0;
  EXPECT_EQ(ErrorOf([&] { ReadRecord(channels, "Speed.Dat", 3, {&speed}); }), 53);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(channels, "NoDir/Speed.Dat", 3, {&speed}); }), 76);
  EXPECT_EQ(ErrorOf([&] { WriteScore("NoDir/Score.Dat"); }), 76);
  EXPECT_EQ(ErrorOf([&] { WriteCheckpoint("NoDir/Tmp.Dat"); }), 76);
  // A plain file standing where a directory is expected gives 76, the same as a directory that is
  // missing, and not the 53 of a missing file.
  test::WriteBytes("Plain", "x");
  EXPECT_EQ(ErrorOf([&] { ReadRecord(channels, "Plain/Speed.Dat", 3, {&speed}); }), 76);
  EXPECT_EQ(ErrorOf([&] { WriteScore("Plain/Score.Dat"); }), 76);
  ExpectEverythingClosed();
  EXPECT_EQ(Listing(), Names{"Plain"});
}

TEST_F(FileFailureTest, SafeReplaceAndANewCheckpointFileAreFlushedInPlaceRewritesAreNot) {
  WriteScore();
  EXPECT_EQ(test::ReadBytes("Score.Dat"), "99,\"Bob\"\r\n");
  EXPECT_EQ(dos.flushCalls, 1);
  WriteCheckpoint(); // a missing Tmp.Dat is made whole beside its place first
  EXPECT_EQ(dos.flushCalls, 2);
  WriteCheckpoint();
  EXPECT_EQ(dos.flushCalls, 2) << "a Tmp.Dat rewritten in place is not forced out to the disk";
  EXPECT_EQ(Listing(), (Names{"Score.Dat", "Tmp.Dat"}));
}

TEST_F(FileFailureTest, ReadOnlyFilesRefuseWritingButStillRead) {
  test::WriteBytes("Score.Dat", kOldScore);
  test::WriteBytes("Tmp.Dat", kOldCheckpoint);
  // The directory is opened to everyone so that the refusals below can come only from the modes of
  // the two files.
  fs::permissions(".", fs::perms::all);
  fs::permissions("Score.Dat",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions("Tmp.Dat",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root passes over permission bits, so the rights are given up here. The files and their modes
  // have to be set up before this line.
  test::UnprivilegedAccess unprivileged;
  const int probe = ::open("Score.Dat", O_WRONLY);
  ASSERT_LT(probe, 0) << "Score.Dat is writable here; the test would prove nothing";
  ASSERT_EQ(errno, EACCES);

  // On POSIX a rename needs write permission on the directory, not on the file it replaces, so a
  // replacement could get past the read-only mode. The save has to refuse it itself, with the same
  // 75 as the in-place write.
  EXPECT_EQ(ErrorOf([&] { WriteScore(); }), 75);
  EXPECT_EQ(ErrorOf([&] { WriteCheckpoint(); }), 75);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), kOldScore);
  EXPECT_EQ(test::ReadBytes("Tmp.Dat"), kOldCheckpoint);
  EXPECT_EQ(Listing(), (Names{"Score.Dat", "Tmp.Dat"}));
  ExpectEverythingClosed();

  std::int32_t score = 0;
  std::string name;
  ReadRecord(channels, "Score.Dat", 4, {&score, &name});
  EXPECT_EQ(score, 57);
  EXPECT_EQ(name, "Ann");

  // Binary mode falls back to read-only access.
  channels.Open(1, "Tmp.Dat", FileMode::Binary);
  std::uint8_t digits[2] = {};
  EXPECT_EQ(channels.Read(1, digits, 2), 2u);
  // The open succeeded, so the refusal comes only at the write, and as 75. A channel opened for
  // Input gives 54 instead, because there the mode forbids writing, not the file.
  EXPECT_EQ(ErrorOf([&] { channels.Write(1, "99"); }), 75);
  EXPECT_EQ(test::ReadBytes("Tmp.Dat"), kOldCheckpoint);
}

TEST_F(FileFailureTest, InADirectoryThatTakesNoNewFilesTheScoreIsNotRewritten) {
  // This is 42 bytes against the 10 of the new record, so an in-place overwrite would leave a
  // visible tail of nines.
  const std::string oldScore = std::string(40, '9') + "\r\n";
  test::WriteBytes("Score.Dat", oldScore);
  test::WriteBytes("Tmp.Dat", kOldCheckpoint);
  fs::permissions("Score.Dat", fs::perms::all);
  fs::permissions("Tmp.Dat", fs::perms::all);
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  test::UnprivilegedAccess unprivileged;
  const int probe = ::open("Probe", O_WRONLY | O_CREAT, 0666);
  ASSERT_LT(probe, 0) << "the directory takes new files here; the test would prove nothing";

  // The score file could be written, but only in place, where a failure or a stop half-way
  // would leave new bytes before the old tail: the save fails and the old score stays whole.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The second attempt shows that the first left nothing behind that changes the outcome, such
    // as a busy channel.
    EXPECT_EQ(ErrorOf([&] { WriteScore(); }), 75);
    EXPECT_EQ(test::ReadBytes("Score.Dat"), oldScore);
  }
  EXPECT_EQ(dos.flushCalls, 0);
  // The checkpoint file that is there is still rewritten in place; a new one cannot be made.
  WriteCheckpoint();
  EXPECT_EQ(test::ReadBytes("Tmp.Dat"), "13,41,15,56,21,4,\"\x02\",\"\x04\",8,\"L\"\r\n");
  EXPECT_EQ(ErrorOf([&] { WriteCheckpoint("New.Dat"); }), 75);
  EXPECT_EQ(Listing(), (Names{"Score.Dat", "Tmp.Dat"}));
  ExpectEverythingClosed();
}

TEST_F(FileFailureTest, WriteProtectedDisk) {
  test::ScratchMount disk("Disk", "size=64k");
  if (!disk.available()) {
    GTEST_SKIP() << disk.reason();
  }
  test::WriteBytes("Disk/Score.Dat", kOldScore);
  test::WriteBytes("Disk/Tmp.Dat", kOldCheckpoint);
  // The files must be on the disk before it turns read-only; nothing can be added to it
  // afterwards.
  ASSERT_TRUE(disk.MakeReadOnly());

  // A read-only disk gives 70, whereas a permission refused on a file or directory gives 75. The
  // code is the same for a replacement, an in-place rewrite and a file that does not exist yet.
  EXPECT_EQ(ErrorOf([&] { WriteScore("Disk/Score.Dat"); }), 70);
  EXPECT_EQ(ErrorOf([&] { WriteCheckpoint("Disk/Tmp.Dat"); }), 70);
  EXPECT_EQ(ErrorOf([&] { WriteScore("Disk/New.Dat"); }), 70);
  EXPECT_EQ(test::ReadBytes("Disk/Score.Dat"), kOldScore);
  EXPECT_EQ(test::ReadBytes("Disk/Tmp.Dat"), kOldCheckpoint);
  EXPECT_EQ(Listing("Disk"), (Names{"Score.Dat", "Tmp.Dat"}));
  ExpectEverythingClosed();
  std::int32_t score = 0;
  std::string name;
  ReadRecord(channels, "Disk/Score.Dat", 4, {&score, &name});
  EXPECT_EQ(name, "Ann");
}

TEST_F(FileFailureTest, FullDiskLeavesTheOldScoreWhole) {
  test::ScratchMount disk("Disk", "size=4k"); // one page: the old file fills it
  if (!disk.available()) {
    GTEST_SKIP() << disk.reason();
  }
  test::WriteBytes("Disk/Score.Dat", kOldScore);

  // The new record is no longer than the old one. The save still runs out of room because the
  // replacement is a second file, needing space while the old one is still there.
  EXPECT_EQ(ErrorOf([&] { WriteScore("Disk/Score.Dat"); }), 61);
  EXPECT_EQ(test::ReadBytes("Disk/Score.Dat"), kOldScore);
  EXPECT_EQ(ErrorOf([&] { WriteCheckpoint("Disk/Tmp.Dat"); }), 61);
  EXPECT_EQ(Listing("Disk"), Names{"Score.Dat"}) << "a new Tmp.Dat appears only whole";
  ExpectEverythingClosed();
}

TEST_F(FileFailureTest, WriteFailingPartWayLeavesTheOldScoreWhole) {
  struct Case {
    const char* what;
    std::function<void(test::FaultyDosFiles&)> fault;
    int error;
  };
  const Case cases[] = {
      {"short write", [](auto& d) { d.writeLimit = 4; }, 61},
      {"nothing written", [](auto& d) { d.writeLimit = 0; }, 61},
      {"device error part-way",
       [](auto& d) {
         // The cut comes after the same four bytes as in the short write, but here an error is
         // reported with it, so the result is 57 and not 61.
         d.writeLimit = 4;
         d.writeError = DosError::IoError;
       },
       57},
      {"flush fails", [](auto& d) { d.flushError = DosError::IoError; }, 57},
      {"flush finds the disk full", [](auto& d) { d.flushError = DosError::DiskFull; }, 61},
      {"rename refused", [](auto& d) { d.renameError = DosError::AccessDenied; }, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes("Score.Dat", kOldScore);
    // Faults stay set until cleared, so they are wiped before each case sets its own; otherwise
    // the write limit of an early case would hide the flush and rename failures.
    dos.ClearFaults();
    c.fault(dos);
    EXPECT_EQ(ErrorOf([&] { WriteScore(); }), c.error);
    EXPECT_EQ(test::ReadBytes("Score.Dat"), kOldScore);
    EXPECT_EQ(Listing(), Names{"Score.Dat"});
    ExpectEverythingClosed(); // the file is closed before the error is raised
  }
}

TEST_F(FileFailureTest, InPlaceWriteFailureClosesTheFile) {
  test::WriteBytes("Tmp.Dat", kOldCheckpoint);
  dos.writeLimit = 4;
  EXPECT_EQ(ErrorOf([&] { WriteCheckpoint(); }), 61);
  ExpectEverythingClosed();
  EXPECT_EQ(test::ReadBytes("Tmp.Dat"), "13,4"); // short, with nothing of the old record
  // The write limit comes off so that only cutting the file to length can fail. That failure has
  // to come out as an error too, 57 here.
  dos.writeLimit.reset();
  dos.truncateError = DosError::IoError;
  EXPECT_EQ(ErrorOf([&] { WriteCheckpoint(); }), 57);
  ExpectEverythingClosed();
  // The channel is free again: the next checkpoint goes through.
  dos.truncateError = DosError::None;
  WriteCheckpoint();
  EXPECT_EQ(test::ReadBytes("Tmp.Dat"), "13,41,15,56,21,4,\"\x02\",\"\x04\",8,\"L\"\r\n");
}

TEST_F(FileFailureTest, ReadingBackLeavesTheAccessTimeAndAnotherOwnersFileReadsAllTheSame) {
  WriteCheckpoint();
  // An access time older than the last write: a read on a relatime mount would renew it.
  const timespec past[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
  // The first entry sets the access time, and UTIME_OMIT leaves the modification time at the write
  // just made.
  ASSERT_EQ(::utimensat(AT_FDCWD, "Tmp.Dat", past, 0), 0);
  std::int32_t speed = 0;
  // One target is enough for a record of ten fields: only the first, 13, is taken.
  ReadRecord(channels, "Tmp.Dat", 2, {&speed});
  struct stat info {};
  ASSERT_EQ(::stat("Tmp.Dat", &info), 0);
  EXPECT_EQ(info.st_atim.tv_sec, past[0].tv_sec) << "the read back marked the access time";
  EXPECT_EQ(speed, 13);

  // Only a file's owner may leave its access time alone: anyone else reads it as before.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to read a file as somebody who does not own it";
  }
  fs::permissions(".", fs::perms::all);
  test::UnprivilegedAccess unprivileged;
  // Cleared so that the 13 below can only come from this second read.
  speed = 0;
  ReadRecord(channels, "Tmp.Dat", 2, {&speed});
  EXPECT_EQ(speed, 13);
  ExpectEverythingClosed();
}

TEST_F(FileFailureTest, NoFreeHandle) {
#if defined(__SANITIZE_ADDRESS__) || defined(GH_CLANG_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the sanitizer runtime needs free handles of its own to check each call";
#endif
  test::WriteBytes("Speed.Dat", "12\r\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
  // back without special rights.
  rlimit tight = saved;
  tight.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> spent;
  // Uses up every handle below the limit; dup returns -1 once none is left, which ends the loop.
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
    spent.push_back(fd);
  }
  std::int32_t speed = 0;
  // The results are only stored here and checked after the handles and the limit are restored.
  // Listing the directory needs a handle itself, and an assertion that returned early would leave
  // the limit low for later tests.
  const int readError = ErrorOf([&] { ReadRecord(channels, "Speed.Dat", 3, {&speed}); });
  const int writeError = ErrorOf([&] { WriteScore(); });
  for (const int fd : spent) {
    ::close(fd);
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // The same 67 that LowestFree gives when every channel is in use.
  EXPECT_EQ(readError, 67);
  EXPECT_EQ(writeError, 67);
  EXPECT_EQ(Listing(), Names{"Speed.Dat"});
}

} // namespace
} // namespace gh

namespace gh {
namespace {

// Uses the plain DosFiles, since these tests look at real modes, groups and links and need no
// faults.
class SavedFilesTest : public ::testing::Test {
protected:
  test::ScratchDirectory directory;
  DosFiles dos;
  FileChannels channels{dos};
};

TEST_F(SavedFilesTest, ASaveKeepsTheScoreFilesModeGroupAndLink) {
  const group* games = ::getgrnam("games");
  if (games == nullptr || ::geteuid() != 0) {
    GTEST_SKIP() << "needs the group games and the right to give it";
  }
  test::WriteBytes("Score.Dat", kOldScore);
  // An owner of -1 tells chown to leave the owner alone and change only the group.
  ASSERT_EQ(::chown("Score.Dat", static_cast<uid_t>(-1), games->gr_gid), 0);
  ASSERT_EQ(::chmod("Score.Dat", 0664), 0);
  WriteRecord(channels, "Score.Dat", 5, {99, std::string("Bob")}, WriteMethod::SafeReplace);
  struct stat saved {};
  ASSERT_EQ(::stat("Score.Dat", &saved), 0);
  // The mask drops the file type bits from st_mode. A replacement is a new file, so its mode and
  // group match only if the save carries them over.
  EXPECT_EQ(saved.st_mode & 07777, 0664u);
  EXPECT_EQ(saved.st_gid, games->gr_gid);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), "99,\"Bob\"\r\n");

  // A Score.Dat linked elsewhere (a synced folder) is saved into its real file; the link stays.
  fs::create_directory("synced");
  fs::rename("Score.Dat", "synced/Score.Dat");
  fs::create_symlink("synced/Score.Dat", "Score.Dat");
  // Renaming a new file onto the link's own name would replace the link and leave the real file
  // old. The save has to work on the file the link leads to.
  WriteRecord(channels, "Score.Dat", 5, {100, std::string("Cy")}, WriteMethod::SafeReplace);
  EXPECT_TRUE(fs::is_symlink("Score.Dat"));
  EXPECT_EQ(test::ReadBytes("synced/Score.Dat"), "100,\"Cy\"\r\n");
  ASSERT_EQ(::stat("synced/Score.Dat", &saved), 0);
  EXPECT_EQ(saved.st_mode & 07777, 0664u);
  EXPECT_EQ(test::FileNames(), (std::vector<std::string>{"Score.Dat", "synced"}));
  // The link's directory and the real file's are both listed, so a temporary file left in either
  // one would show.
  EXPECT_EQ(test::FileNames("synced"), std::vector<std::string>{"Score.Dat"});
}

TEST_F(SavedFilesTest, ACheckpointFileThatIsALinkIsNeverWrittenThrough) {
  // These 300 bytes are far longer than the record, so either an overwritten start or a cut to the
  // record's length would show.
  test::WriteBytes("notes.txt", std::string(300, 'n'));
  fs::create_symlink("notes.txt", "Tmp.Dat");
  // Unlike a SafeReplace save, which follows a link to its real file, the in-place write refuses
  // the link outright.
  EXPECT_EQ(test::ErrorOf([&] { WriteRecord(channels, "Tmp.Dat", 1, {13}, WriteMethod::InPlace); }),
            75); // Path/File access error
  EXPECT_EQ(test::ReadBytes("notes.txt"), std::string(300, 'n'));
  EXPECT_TRUE(fs::is_symlink("Tmp.Dat"));
}

} // namespace
} // namespace gh
