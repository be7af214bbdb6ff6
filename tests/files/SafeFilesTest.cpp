// The one way the program writes and reads its files: whole or not at all, the old file's mode,
// group and links kept, nothing left behind, with locks or without.
// SPDX-License-Identifier: MIT
#include "host/SafeFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FaultyFileCalls.h"
#include "support/ScratchDirectory.h"
#include "support/UnprivilegedAccess.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Runs the safe write, the safe read and the folder lock against real files in a scratch folder
// that the relative names resolve in. Each write or read test sets up files, links or modes first,
// makes the call, then checks the result or reason, and the write tests also list the folder so
// that a stray temporary shows. FaultyFileCalls stands in for the system calls where locks must be
// missing or a given call must fail. UnprivilegedAccess comes after the setup, since root would
// pass the permission checks under test.
struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  // EXPECT does not leave the function, so a failed stat still returns the zeroed structure rather
  // than undefined fields.
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

// The number of a process that has ended.
long EndedProcess() {
  // The child leaves through _exit so that it does not flush output buffers copied from the test.
  // The wait then reaps it: until that happens an ended child still occupies its process number.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(WriteFileSafely, ReplacesTheFileKeepingItsModeAndGroup) {
  ScratchDirectory scratch;
  FileFailure failure;
  ASSERT_TRUE(WriteFileSafely("new.txt", "first", failure)) << failure.message;
  EXPECT_EQ(ReadBytes("new.txt"), "first");

  // Null where the system has no such group. The group is changed only when it exists and the test
  // runs as root; otherwise the rounds still check that the file's present group is kept.
  const group* games = ::getgrnam("games");
  struct Case {
    mode_t mode;
    bool inGames;
  };
  // 0444 comes last, so no later round has to put "old" into a file that its owner may not write.
  for (const Case c : {Case{0664, true}, Case{0600, false}, Case{0640, true}, Case{0444, false}}) {
    SCOPED_TRACE(c.mode);
    WriteBytes("Score.Dat", "old");
    ASSERT_EQ(::chmod("Score.Dat", c.mode), 0);
    if (c.inGames && games != nullptr && ::geteuid() == 0) {
      // An owner of -1 tells chown to leave the owner as it is and change the group alone.
      ASSERT_EQ(::chown("Score.Dat", static_cast<uid_t>(-1), games->gr_gid), 0);
    }
    const struct stat before = StatusOf("Score.Dat");
    // The read-only one is written only when asked to be, as the emulated PC's files check
    // their own access first.
    ASSERT_TRUE(WriteFileSafely("Score.Dat", "new", failure, {.requireWritable = false}))
        << failure.message;
    const struct stat after = StatusOf("Score.Dat");
    EXPECT_EQ(ReadBytes("Score.Dat"), "new");
    // Writing in place would keep the inode number. It must differ here because the new file has
    // to exist beside the old one before taking its name.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the old one's place";
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
  EXPECT_EQ(FileNames(), (Names{"Score.Dat", "new.txt"}));
}

TEST(WriteFileSafely, ALinkIsFollowedToItsRealFileAndStays) {
  ScratchDirectory scratch;
  fs::create_directories("dotfiles/glimmerhunter");
  fs::create_directories("config");
  WriteBytes("dotfiles/glimmerhunter/settings.ini", "old");
  // A link to a link, the last one relative to its own folder.
  fs::create_symlink("../dotfiles/glimmerhunter/settings.ini", "config/middle.ini");
  // This link is absolute while middle.ini is relative, so both kinds are resolved in one chain.
  // The "../dotfiles" of middle.ini counts from config; taken from the working folder it would
  // lead out of the scratch folder.
  fs::create_symlink(scratch.path() / "config/middle.ini", "config/settings.ini");
  FileFailure failure;
  ASSERT_TRUE(WriteFileSafely("config/settings.ini", "new", failure)) << failure.message;
  EXPECT_TRUE(fs::is_symlink("config/settings.ini"));
  EXPECT_TRUE(fs::is_symlink("config/middle.ini"));
  EXPECT_EQ(ReadBytes("dotfiles/glimmerhunter/settings.ini"), "new");
  // Both folders are listed, as a temporary could be left beside the real file or beside the
  // links.
  EXPECT_EQ(FileNames("dotfiles/glimmerhunter"), Names{"settings.ini"});
  EXPECT_EQ(FileNames("config"), (Names{"middle.ini", "settings.ini"}));

  // A link to nothing gets its file; a loop of links is refused.
  fs::create_symlink("made.ini", "config/dangling.ini");
  // The target "made.ini" is relative to the link's folder, so the file has to appear as
  // config/made.ini and not in the working folder.
  ASSERT_TRUE(WriteFileSafely("config/dangling.ini", "made", failure)) << failure.message;
  EXPECT_EQ(ReadBytes("config/made.ini"), "made");
  EXPECT_TRUE(fs::is_symlink("config/dangling.ini"));
  fs::create_symlink("loop.ini", "config/loop.ini");
  EXPECT_FALSE(WriteFileSafely("config/loop.ini", "x", failure));
  EXPECT_EQ(failure.message, "cannot write config/loop.ini: Too many levels of symbolic links");
}

TEST(WriteFileSafely, WhatCannotBeReplacedIsRefusedWithAReasonAndLeftAsItIs) {
  ScratchDirectory scratch;
  // Everyone may create and rename files here, so the refusal of "readonly" can come only from
  // that file's own mode and not from the folder's.
  fs::permissions(scratch.path(), fs::perms::all);
  fs::create_directory("folder");
  // A plain open of a pipe waits for someone at its other end, so a write that did not check the
  // file type could hang here.
  ASSERT_EQ(::mkfifo("pipe", 0666), 0);
  WriteBytes("readonly", "old");
  fs::permissions("readonly", fs::perms::owner_read | fs::perms::group_read);
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"folder", "cannot write folder: it is not a regular file"},
      {"pipe", "cannot write pipe: it is not a regular file"},
      {"readonly", "cannot write readonly: Permission denied"},
      {"missing/file", "cannot write missing/file: No such file or directory"},
  };
  UnprivilegedAccess asAnOrdinaryUser;
  for (const Case& c : cases) {
    // A new object for each case, so that no reason can be carried over from the case before.
    FileFailure failure;
    EXPECT_FALSE(WriteFileSafely(c.name, "new", failure));
    EXPECT_EQ(failure.message, c.message);
  }
  EXPECT_EQ(ReadBytes("readonly"), "old");
  EXPECT_EQ(FileNames(), (Names{"folder", "pipe", "readonly"}));

  // No new name over an existing file when it must be new.
  FileFailure failure;
  // With the check for write access turned off, the existing name is the one reason left to
  // refuse, hence EEXIST and not a permission error.
  EXPECT_FALSE(WriteFileSafely("readonly", "new", failure,
                               {.replaceExisting = false, .requireWritable = false}));
  EXPECT_EQ(failure.error, EEXIST);
  EXPECT_EQ(ReadBytes("readonly"), "old");
  EXPECT_EQ(FileNames(), (Names{"folder", "pipe", "readonly"}));
}

TEST(WriteFileSafely, LeftoversOfEndedWritesGoAndLiveOnesStay) {
  ScratchDirectory scratch;
  // A temporary's name holds the target's name, the writer's process number and a counter, as in
  // "Score.Dat.4711-1.new".
  const std::string ended = "Score.Dat." + std::to_string(EndedProcess()) + "-1.new";
  // The parent is a running process other than the writer itself, so its number stands for
  // somebody else's unfinished write.
  const std::string running = "Score.Dat." + std::to_string(::getppid()) + "-1.new";
  struct Case {
    const char* what;
    std::optional<int> lockError;
    bool locksNeedWriting = false;
  };
  const Case cases[] = {
      {"with locks", std::nullopt},
      {"without locks", ENOLCK, false},
      {"with locks that need a file open for writing", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFileCalls calls;
    calls.lockError = c.lockError;
    calls.locksNeedWriting = c.locksNeedWriting;
    WriteBytes(ended, "left by a killed save");
    WriteBytes("Score.Dat.new", "the fixed name of old");
    WriteBytes("Score.Dat.x-1.new", "not one of ours");
    // One that a running write holds: locked where locks work, and its process runs.
    WriteBytes(running, "held");
    // This lock is taken with the real call, not through the faulty ones. In the round without
    // locks the write is told ENOLCK, so only the process number in the name can show that the
    // file is live. The descriptor stays open until after the checks, as closing it would release
    // the lock.
    const int held = ::open(running.c_str(), O_WRONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    FileFailure failure;
    ASSERT_TRUE(WriteFileSafely("Score.Dat", "new", failure, {}, calls)) << failure.message;
    EXPECT_EQ(ReadBytes("Score.Dat"), "new");
    // The ended process's file and "Score.Dat.new" are gone. The name with "x" stays because it
    // has no process number where one belongs.
    EXPECT_EQ(FileNames(), (Names{"Score.Dat", running, "Score.Dat.x-1.new"}));
    ::close(held);
    fs::remove(running);
    fs::remove("Score.Dat.x-1.new");
  }
}

TEST(WriteFileSafely, WithoutLocksASaveThatFailsLeavesNothing) {
  ScratchDirectory scratch;
  WriteBytes("Score.Dat", "old");
  for (const int lockError : {ENOLCK, EBADF, EINVAL}) {
    SCOPED_TRACE(lockError);
    FaultyFileCalls calls;
    calls.lockError = lockError;
    FileFailure failure;
    // This run has no failing call; it counts the calls that one whole write makes, which sets the
    // range of the loop below.
    ASSERT_TRUE(WriteFileSafely("Score.Dat", "new", failure, {}, calls)) << failure.message;
    EXPECT_EQ(FileNames(), Names{"Score.Dat"});
    // Every later call failing in turn: the old file or the new one, and no temporary.
    for (int call = 1; call <= calls.callCount(); ++call) {
      FaultyFileCalls failing;
      failing.lockError = lockError;
      failing.failingCall = call;
      failing.failure = EIO;
      // An earlier round may have left "new" behind, which would hide whether this one replaced
      // anything.
      WriteBytes("Score.Dat", "old");
      const bool written = WriteFileSafely("Score.Dat", "new", failure, {}, failing);
      const std::string now = ReadBytes("Score.Dat");
      // A success must show "new". A failure may show either, since a call can still fail after
      // the new file has taken the name; a mixture or an empty file never passes.
      EXPECT_TRUE(now == (written ? "new" : "old") || (!written && now == "new")) << call;
      // A success passes whatever the message holds. A failure needs a reason: with an empty
      // message, false would be compared with true.
      EXPECT_EQ(written, failure.message.empty() || written) << call;
      EXPECT_EQ(FileNames(), Names{"Score.Dat"}) << "call " << call;
    }
  }
}

TEST(FolderLock, OneHolderAtATimeAndAFolderWithoutLocksIsSaidSo) {
  ScratchDirectory scratch;
  const std::string folder = scratch.path().string();
  std::string message;
  {
    // Held by pointer so that it can be released while the refused second lock still exists. The
    // third then succeeding shows that a refused attempt holds nothing itself.
    auto first = std::make_unique<FolderLock>();
    ASSERT_EQ(first->Take(folder, message), FolderLock::Outcome::Held) << message;
    FolderLock second;
    EXPECT_EQ(second.Take(folder, message), FolderLock::Outcome::Busy);
    EXPECT_EQ(message, "the game is already running in " + folder);
    first.reset();
    FolderLock third;
    EXPECT_EQ(third.Take(folder, message), FolderLock::Outcome::Held);
  }
  // Releasing the lock leaves its file in the folder; the file's presence alone does not mean that
  // the folder is held.
  EXPECT_EQ(FileNames(), Names{FolderLock::kLockFileName});

  // Locks that need a file open for writing (NFS) still tell a second copy.
  FaultyFileCalls nfs;
  nfs.locksNeedWriting = true;
  {
    FolderLock first(nfs), second(nfs);
    EXPECT_EQ(first.Take(folder, message), FolderLock::Outcome::Held) << message;
    EXPECT_EQ(second.Take(folder, message), FolderLock::Outcome::Busy);
  }

  FaultyFileCalls none;
  none.lockError = ENOLCK;
  FolderLock unlocked(none);
  EXPECT_EQ(unlocked.Take(folder, message), FolderLock::Outcome::Unguarded);
  EXPECT_EQ(message, "cannot lock the game folder " + folder +
                         " (No locks available): a second copy of the game started in it "
                         "would not be noticed");

  // A folder that takes no lock file, on NFS: said so, never taken as held. Read-only for its
  // owner too, so that it is so for the tests run as an ordinary user (a package build).
  fs::remove(FolderLock::kLockFileName);
  fs::permissions(scratch.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  {
    UnprivilegedAccess asAnOrdinaryUser;
    FolderLock readOnly(nfs);
    EXPECT_EQ(readOnly.Take(folder, message), FolderLock::Outcome::Unguarded);
    EXPECT_NE(message.find("(Permission denied)"), std::string::npos) << message;
  }
  // The owner gets write access back, so that the scratch folder can be cleared up afterwards.
  fs::permissions(scratch.path(), fs::perms::owner_all);
  FolderLock missing;
  // A folder that cannot be opened at all is Failed, unlike one that opens but cannot be locked,
  // which is Unguarded.
  EXPECT_EQ(missing.Take(folder + "/none", message), FolderLock::Outcome::Failed);
  EXPECT_EQ(message, "cannot open the game folder " + folder + "/none: No such file or directory");
  EXPECT_EQ(FileNames(), Names{});
}

TEST(ReadFileSafely, OnlyARegularFileWithinTheLimitIsRead) {
  ScratchDirectory scratch;
  fs::permissions(scratch.path(), fs::perms::all);
  WriteBytes("file", "bytes");
  WriteBytes("big", "");
  // Growing the file by its size alone puts it 1024 times over the 64 KB limit without writing its
  // contents.
  fs::resize_file("big", 64 * 1024 * 1024);
  WriteBytes("secret", "x");
  fs::permissions("secret", fs::perms::none);
  fs::create_directory("folder");
  ASSERT_EQ(::mkfifo("pipe", 0666), 0);
  // The device never reaches an end, so it has to be refused by its type before any attempt to
  // read it whole.
  fs::create_symlink("/dev/zero", "zero");
  // Neither this link nor the next reaches a file, yet the outcomes differ: a target that is not
  // there counts as Missing, a loop as Refused.
  fs::create_symlink("none", "dangling");
  fs::create_symlink("loop", "loop");
  using Outcome = FileReading::Outcome;
  struct Case {
    const char* name;
    Outcome outcome;
    std::string why;
  };
  const Case cases[] = {
      {"file", Outcome::Read, ""},
      {"missing", Outcome::Missing, ""},
      {"dangling", Outcome::Missing, ""},
      {"big", Outcome::Refused, "it is larger than 64 KB"},
      {"secret", Outcome::Refused, "Permission denied"},
      {"folder", Outcome::Refused, "it is not a regular file"},
      {"pipe", Outcome::Refused, "it is not a regular file"},
      {"zero", Outcome::Refused, "it is not a regular file"},
      {"loop", Outcome::Refused, "Too many levels of symbolic links"},
  };
  UnprivilegedAccess asAnOrdinaryUser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileReading reading = ReadFileSafely(c.name, 64 * 1024);
    EXPECT_EQ(reading.outcome, c.outcome);
    EXPECT_EQ(reading.bytes, c.outcome == Outcome::Read ? "bytes" : "");
    // A missing file carries no message, so a caller can tell it from a refusal, which gives a
    // full sentence such as "cannot read big: it is larger than 64 KB".
    EXPECT_EQ(reading.failure.message,
              c.why.empty() ? "" : "cannot read " + std::string(c.name) + ": " + c.why);
  }
}

} // namespace
} // namespace gh::test
