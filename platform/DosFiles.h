// The emulated PC's DOS file services over the host's files: handles, errors and fallback.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gh {

class FileCalls;    // host/FileCalls.h
class HeldFiles;    // host/HeldFiles.h
struct FileInfo;    // host/FileCalls.h
struct OpenRequest; // host/FileCalls.h

// Error values of the DOS file services, as the host's errno maps onto them.
enum class DosError {
  None,
  FileNotFound,     // the file does not exist
  PathNotFound,     // a directory in the path does not exist (or is not a directory)
  AccessDenied,     // the file or directory may not be opened as asked
  WriteProtected,   // read-only file system
  SharingViolation, // the file is busy or locked by another program
  TooManyOpenFiles, // no free handle
  DiskFull,         // no space left, or over the quota
  InvalidHandle,    // the handle is not open
  DriveNotReady,    // no medium
  MediaError,       // the medium cannot be read
  NoSuchDevice,     // the device does not exist
  IoError,          // any other failure
};

// The DOS error for a host errno value. ENOENT is always FileNotFound here; telling a
// missing directory apart needs the path (DosFiles does that).
DosError DosErrorFromErrno(int hostErrno);

// A handle of an open file: a small number as DOS hands them out (0-4 are the standard
// devices, so files start at 5).
using DosHandle = int;

// Which access a binary open obtained.
enum class DosAccess { ReadOnly, WriteOnly, ReadWrite };

struct DosOpenResult {
  DosHandle handle = -1;
  DosAccess access = DosAccess::ReadOnly;
  DosError error = DosError::None;
};

struct DosCountResult {
  std::size_t count = 0;
  DosError error = DosError::None;
};

struct DosOffsetResult {
  std::int64_t offset = 0;
  DosError error = DosError::None;
};

// What identifies a file on the host, to tell whether two names or handles are the same file.
struct DosFileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const DosFileId&) const = default;
};

struct DosFileIdResult {
  DosFileId id{};
  DosError error = DosError::None;
};

// The emulated PC's DOS file services over the host's files. Names are relative to the
// current directory. Like DOS, every failure comes back as an error value; nothing throws.
// Only regular files are opened: a name that stands for anything else (a directory, a named
// pipe, a device) is AccessDenied, as DOS answers for a directory, and no open ever waits.
// The operations are virtual so that a test can stand a failing disk in for the host.
//
// A read fallback folder may stand behind the current directory (an installed game's
// supplied files behind the player's own folder): a relative name missing from the current
// directory is looked up there when a file is read, opened read/write or identified. A file
// found only there opens read-only, as on a write-protected disk; creating, writing,
// renaming and removing always act on the current directory.
//
// A file that another program holds without sharing it (on Windows) is waited for as the
// host's HeldFiles says, and the best score's file read from its stand-in while it has one.
class DosFiles {
public:
  DosFiles();
  virtual ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // The program's uses of its files so far, as the file channels count them: the machine
  // knows from it when a poll touched a file, which it must do at that poll's moment.
  std::uint64_t uses() const { return uses_; }
  void NoteUse() { ++uses_; }

  // Opens an existing file for reading.
  virtual DosOpenResult OpenRead(const std::string& name);
  // Creates a file for writing, truncating it when it exists.
  virtual DosOpenResult Create(const std::string& name);
  // Opens an existing file for writing without truncating it; a missing file is FileNotFound,
  // and a link is AccessDenied (it is never written through).
  virtual DosOpenResult OpenWrite(const std::string& name);
  // Opens for read/write, creating a missing file empty; when access is refused, tries
  // write-only and then read-only access.
  virtual DosOpenResult OpenBinary(const std::string& name);

  // Reads up to size bytes; a count below size means the end of the file.
  virtual DosCountResult Read(DosHandle handle, std::uint8_t* buffer, std::size_t size);
  // Writes the bytes. As on DOS a full disk is no error: the count comes back short.
  virtual DosCountResult Write(DosHandle handle, std::string_view bytes);
  // Moves to an absolute byte offset from the start of the file.
  virtual DosOffsetResult Seek(DosHandle handle, std::int64_t offset);
  virtual DosOffsetResult Length(DosHandle handle);
  // Cuts or extends the file to length bytes.
  virtual DosError Truncate(DosHandle handle, std::int64_t length);
  // Forces the file's data out to the disk.
  virtual DosError Flush(DosHandle handle);
  virtual DosError Close(DosHandle handle);
  // Closes every open handle.
  void CloseAll();

  // Creates a new file for writing under a name that no other file has, to take stem's place:
  // beside the real file that stem names (links followed), its name, a dot, a unique part
  // and ".new", with that file's permission bits and group (the host's safe writes,
  // host/SafeFiles.h). The file stays locked while the handle is open, which tells it apart
  // from one that a stopped program left behind. createdName receives the name.
  virtual DosOpenResult CreateUnique(const std::string& stem, std::string& createdName);
  // Removes the files that CreateUnique made for stem and that no open handle holds any
  // more: the ones a program left when it stopped before it could remove or rename them.
  virtual DosError RemoveAbandoned(const std::string& stem);

  // Renaming a file that CreateUnique made over its stem forces it and its directory out to
  // the disk and replaces the real file the stem names.
  virtual DosError Rename(const std::string& from, const std::string& to);
  virtual DosError Remove(const std::string& name);
  // Fails as opening the file for writing would (access refused, read-only disk, locked, not
  // a regular file), without creating or changing it. A file that does not exist is
  // FileNotFound.
  virtual DosError CheckWriteAccess(const std::string& name);

  virtual DosFileIdResult IdOf(const std::string& name);
  virtual DosFileIdResult IdOf(DosHandle handle);

  std::size_t OpenCount() const;

  // The read fallback folder; empty (the default) for none.
  void SetReadFallback(std::string directory) { readFallback_ = std::move(directory); }
  const std::string& readFallback() const { return readFallback_; }
  // The name of the last file that an open for reading found nowhere; empty when none was
  // missing.
  const std::string& lastMissing() const { return lastMissing_; }

protected:
  // The host's file calls that the safe replacements are made of (a test's failing disk).
  void UseFileCalls(FileCalls& calls) { calls_ = &calls; }
  // What waits for a file that another program holds, and stands in for the best score's.
  void UseHeldFiles(HeldFiles& held) { held_ = &held; }

private:
  struct OpenFile {
    int fd = -1;
    DosAccess access = DosAccess::ReadOnly;
    // A file of CreateUnique's not yet renamed: its name, what it replaces, the stem asked for.
    std::string temporary;
    std::string realTarget;
    std::string stem;
  };

  static constexpr DosHandle kFirstHandle = 5;

  DosOpenResult OpenWith(const std::string& name, const OpenRequest& request, DosAccess access);
  // An open that never waits and takes only a regular file: 0, or the errno value.
  int OpenRegular(const std::string& name, const OpenRequest& request, int& fd);
  DosHandle Register(OpenFile file);
  const OpenFile* Find(DosHandle handle) const;
  // The host's status of an open file.
  DosError InfoOf(DosHandle handle, FileInfo& info) const;
  // errno after a failed call on name: a missing directory in it becomes PathNotFound, and
  // a name that is not a regular file AccessDenied.
  DosError ErrorForName(const std::string& name, int hostErrno) const;
  // Where name stands in the read fallback folder, or empty when it is not looked up there
  // (no fallback, an absolute name, or the name exists in the current directory).
  std::string FallbackFor(const std::string& name) const;

  std::vector<OpenFile> files_; // index = handle - kFirstHandle; fd -1 = free
  FileCalls* calls_;
  HeldFiles* held_;
  std::string readFallback_;
  std::string lastMissing_;
  std::uint64_t uses_ = 0;
};

} // namespace gh
