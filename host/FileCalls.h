// The host's file calls that the safe reads and writes are made of, each answering an errno.
// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gh {

// What a name in the file system stands for.
enum class FileKind { Regular, Directory, Link, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  unsigned mode = 0;       // the permission bits, set-id and sticky bits included
  std::int64_t group = -1; // the owning group
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0; // 0: the file has no name left
  std::int64_t owner = -1; // the owning user; -1 where the system has no such thing
};

// How Open opens a file (the emulated PC's file services open files in every way DOS does).
struct OpenRequest {
  bool forReading = true;
  bool forWriting = false;
  bool create = false;         // a missing file is made, empty
  bool truncate = false;       // the file is cut to nothing
  bool followLink = true;      // false: a link at the name is ELOOP
  bool keepAccessTime = false; // a read that leaves the file's access time alone, where it may
};

// The errno values for a drive with no medium in it and for a medium that cannot be read,
// where the system has none of its own (Windows).
#ifdef ENOMEDIUM
inline constexpr int kErrorNoMedium = ENOMEDIUM;
#else
inline constexpr int kErrorNoMedium = 4001;
#endif
#ifdef EMEDIUMTYPE
inline constexpr int kErrorBadMedium = EMEDIUMTYPE;
#else
inline constexpr int kErrorBadMedium = 4002;
#endif

// An open file of the host; kNoFile for none.
using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// The calls on the host's files that the safe reads and writes are made of (SafeFiles.h),
// each answering 0 or the errno value of its failure. They never wait: every open is
// non-blocking, so a named pipe or a device answers at once. Virtual, so that a test can
// stand a failing or stopping disk in; HostFileCalls() are the real ones (PosixFileCalls.cpp;
// another system's sit beside them).
class FileCalls {
public:
  virtual ~FileCalls() = default;

  // A new file for writing, made exclusively: any name that exists (a link among them, which
  // is never followed) is EEXIST.
  virtual int CreateNew(const std::string& path, FileHandle& file) = 0;
  // An existing file, for reading or for writing (never truncated nor created). followLink
  // false: a link at the name is ELOOP.
  virtual int OpenExisting(const std::string& path, bool forWriting, bool followLink,
                           FileHandle& file) = 0;
  // Any file in any of the ways OpenRequest tells.
  virtual int Open(const std::string& path, const OpenRequest& request, FileHandle& file) = 0;
  // Whether an open's answer says that another program holds the file without sharing it:
  // EBUSY; on Windows also EWOULDBLOCK, a lock that bars the open.
  virtual bool OpenFoundHeld(int error) { return error == EBUSY; }
  virtual int Info(FileHandle file, FileInfo& info) = 0;
  // The name itself: a link is FileKind::Link. A missing name is ENOENT.
  virtual int InfoOfName(const std::string& path, FileInfo& info) = 0;
  // What the name leads to, links followed.
  virtual int InfoOfTarget(const std::string& path, FileInfo& info) = 0;
  virtual int ReadLink(const std::string& path, std::string& target) = 0;
  // Up to size bytes; got 0 at the end of the file.
  virtual int Read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) = 0;
  // All the bytes, or the error (a full disk that takes only some is ENOSPC).
  virtual int Write(FileHandle file, std::string_view bytes) = 0;
  // One write: put receives how many of the bytes the disk took (0 when it is full).
  virtual int WriteSome(FileHandle file, std::string_view bytes, std::size_t& put) = 0;
  // Moves to an absolute byte offset; at receives where the file now stands.
  virtual int Seek(FileHandle file, std::int64_t offset, std::int64_t& at) = 0;
  // Cuts or extends the file to length bytes.
  virtual int SetLength(FileHandle file, std::int64_t length) = 0;
  // Forces the file's data out to the disk.
  virtual int Sync(FileHandle file) = 0;
  // Gives the file the permission bits and the group (-1: leave it), as another file has them.
  virtual int SetModeAndGroup(FileHandle file, unsigned mode, std::int64_t group) = 0;
  // An exclusive lock that waits for nobody: 0, EWOULDBLOCK while another open file holds
  // it, any other value where the file cannot be locked at all.
  virtual int Lock(FileHandle file) = 0;
  virtual int Close(FileHandle file) = 0;
  // Renames over an existing to, or (replace false) fails with EEXIST where to exists.
  virtual int Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Whether a rename's answer says that another program holds the file it was to replace,
  // which it may let go of: EBUSY; on Windows also EACCES, what a file open elsewhere gives.
  virtual bool RenameFoundHeld(int error) { return error == EBUSY; }
  virtual int Remove(const std::string& path) = 0;
  virtual int MakeDirectory(const std::string& path) = 0;
  // Forces the directory's entries (a rename in it) out to the disk.
  virtual int SyncDirectory(const std::string& path) = 0;
  virtual int List(const std::string& directory, std::vector<std::string>& names) = 0;
  // Whether a process of this number runs on this machine (true when that cannot be told).
  virtual bool ProcessRuns(long process) = 0;
  virtual long ProcessId() = 0;
  // The user the process acts as (its files' owner); -1 where the system has no such thing.
  virtual long UserId() { return -1; }
};

// The host's own file calls.
FileCalls& HostFileCalls();

// The host's one-line text for an errno value.
std::string ErrorText(int error);

} // namespace gh
