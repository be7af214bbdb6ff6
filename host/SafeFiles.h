// The one way the program writes a file (whole or not at all) and reads one a player may swap.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/FileCalls.h"

// The one way the program writes a file, and the one way it reads one that a player may have
// put anything in the place of.
//
// A file is written whole or not at all: into a new temporary file beside it (its name,
// ".<process>-<n>.new"), made exclusively and never through a link, locked while it is
// written, forced out to the disk, given the old file's permission bits and group, renamed
// over the old file, and the directory forced out too. A link at the file's name is followed
// to the real file, which is replaced, so the link stays (as dotfile managers want it). After
// any failure the temporary file is gone; one that a killed program left is removed by the
// next write of the same file. Where files cannot be locked at all the writes still work, and
// a temporary file counts as left behind when the process named in it no longer runs.
namespace gh {

class HeldFiles;
HeldFiles& HostHeldFiles();

// Why a file could not be read or written: the errno value and a line naming the file.
struct FileFailure {
  int error = 0;
  std::string message;
};

struct ReplaceOptions {
  // False: the file must not exist yet; Commit fails with EEXIST where it does (and the new
  // content can then go under another name: FileReplacement::Retarget).
  bool replaceExisting = true;
  // An existing file that the process may not write is not replaced (the rename would go
  // through in a writable directory).
  bool requireWritable = true;
  // What earlier writes of the same file left behind goes first.
  bool removeLeftovers = true;
  // The permission bits of a file that does not exist yet; none: the process's default. (One
  // that exists keeps its own.)
  std::optional<unsigned> newFileMode = std::nullopt;
};

// The new content of a file, on its way to taking the old one's place. Dropping it before
// Commit (or after a failed one) removes the temporary file, and the old file stays.
class FileReplacement {
public:
  explicit FileReplacement(FileCalls& calls = HostFileCalls(), HeldFiles& held = HostHeldFiles())
      : calls_(calls), held_(held) {}
  ~FileReplacement() { Drop(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool Begin(const std::string& target, FileFailure& failure, const ReplaceOptions& options = {});
  bool Write(std::string_view bytes, FileFailure& failure);
  // Puts the new content in place and closes it; a close that fails is a failure too.
  bool Commit(FileFailure& failure);
  // Another name in the same folder for the file to take, after a Commit that found the
  // name taken.
  void Retarget(const std::string& fileName);
  void Drop();

  // The real file replaced: the target with the links at its name followed.
  const std::string& target() const { return target_; }

private:
  FileCalls& calls_;
  HeldFiles& held_;
  ReplaceOptions options_;
  std::string named_; // the target as named
  std::string target_;
  std::string temporary_;
  FileHandle file_ = kNoFile;
};

// Writes the bytes as the file's whole new content (Begin, Write, Commit).
bool WriteFileSafely(const std::string& target, std::string_view bytes, FileFailure& failure,
                     const ReplaceOptions& options = {}, FileCalls& calls = HostFileCalls(),
                     HeldFiles& held = HostHeldFiles());

// Makes a directory and the ones above it that are missing. False with the reason naming the
// directory that could not be made.
bool MakeDirectories(const std::string& path, FileFailure& failure,
                     FileCalls& calls = HostFileCalls());

struct FileReading {
  enum class Outcome { Read, Missing, Refused };
  Outcome outcome = Outcome::Missing;
  std::string bytes;
  FileFailure failure; // Refused: why
};

// Reads a whole regular file of at most limit bytes, following links, never waiting: a
// directory, a named pipe, a device, a file over the limit and any error are Refused, with a
// line that says why; only a missing file (or a link to nothing) is Missing.
FileReading ReadFileSafely(const std::string& path, std::size_t limit,
                           FileCalls& calls = HostFileCalls());

// The lower steps, for the emulated PC's file services, which hand the temporary file out as
// a handle of their own.

// The real file a name stands for: links followed (ELOOP after too many), but only those of
// the process's own user or of the system (root's); another user's link is EACCES, so that
// nobody who may write in a shared folder can lead a read or a write anywhere with one. A
// name that does not exist stands for itself.
int FollowLinks(const std::string& path, std::string& real, FileCalls& calls = HostFileCalls());
// A new temporary file beside realTarget, locked where locks work, with the permission bits
// and group of realTarget when that exists.
int CreateTemporaryFor(const std::string& realTarget, std::string& temporary, FileHandle& file,
                       FileCalls& calls = HostFileCalls());
// Forces the temporary file out, renames it over realTarget and forces out the directory. A
// realTarget that another program holds is waited for; held's watched file goes to its
// stand-in when it stays held (host/HeldFiles.h).
int PutInPlace(const std::string& temporary, const std::string& realTarget, FileHandle file,
               bool replaceExisting = true, FileCalls& calls = HostFileCalls(),
               HeldFiles& held = HostHeldFiles());
// Tells that the temporary file's writer has let go of it without putting it in place: where
// locks do not work, it counts as left over from now on.
void ForgetTemporary(const std::string& temporary);
// Removes the temporary files of realTarget (its name, ".<process>-<n>.new", or the one fixed
// name ".new" of old) that no running write holds; returns 0 or the first removal's error.
int RemoveLeftovers(const std::string& realTarget, FileCalls& calls = HostFileCalls());
// The same for every file of the directory whose name the test takes.
int RemoveLeftoversIn(const std::string& directory,
                      const std::function<bool(std::string_view fileName)>& belongs,
                      FileCalls& calls = HostFileCalls());
// Whether entry is a temporary file's name for a file named base.
bool IsTemporaryName(std::string_view base, std::string_view entry);

// Whether a path starts at a root (on Windows a drive or a backslash too).
bool IsAbsolutePath(const std::string& path);
// The folder part of a path ("." for none) and the file's name in it.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// An exclusive lock on a folder, held while the object lives, on a file of its own in it
// (kLockFileName), opened for writing so that it works where locks need that (NFS).
class FolderLock {
public:
  static constexpr const char* kLockFileName = ".glimmerhunter.lock";
  enum class Outcome {
    Held,      // ours
    Busy,      // another process holds it
    Unguarded, // the folder cannot be locked at all; message says why
    Failed,    // the folder cannot be opened
  };

  explicit FolderLock(FileCalls& calls = HostFileCalls()) : calls_(calls) {}
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  Outcome Take(const std::string& directory, std::string& message);

private:
  FileCalls& calls_;
  FileHandle file_ = kNoFile;
};

} // namespace gh
