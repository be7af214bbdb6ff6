// The file calls on a POSIX system (Linux, and Emscripten's file system for the web page).
// SPDX-License-Identifier: MIT
#include "host/FileCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gh {
namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kNewFileMode = 0666; // less the process's umask
// The game reads back at once what it has just written (the checkpoint, 20 times a second at
// the fastest speed): marking each of those reads in the file's access time costs the file
// system an inode update for nothing. Only a file's owner may ask this; other reads go
// without.
#if defined(__linux__)
constexpr int kNoAccessTime = O_NOATIME;
#else
constexpr int kNoAccessTime = 0;
#endif

// Has to be called straight after the failing call, before another can change errno. A zero errno
// becomes EIO, because callers read 0 as success.
int Failed() {
  return errno == 0 ? EIO : errno;
}

// Runs a call again while a signal interrupts it.
template <typename Call> auto Retried(Call call) {
  // The type follows the call (int for open, ssize_t for read and write), so that a large byte
  // count is not narrowed.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return FileKind::Regular;
  }
  if (S_ISDIR(mode)) {
    return FileKind::Directory;
  }
  if (S_ISLNK(mode)) {
    // Comes from lstat alone; fstat on an open descriptor describes what was opened.
    return FileKind::Link;
  }
  return FileKind::Other;
}

FileInfo InfoFrom(const struct stat& status) {
  return {.kind = KindOf(status.st_mode),
          .size = static_cast<std::uint64_t>(status.st_size),
          .mode = static_cast<unsigned>(status.st_mode & 07777),
          .group = static_cast<std::int64_t>(status.st_gid),
          .device = static_cast<std::uint64_t>(status.st_dev),
          .inode = static_cast<std::uint64_t>(status.st_ino),
          .links = static_cast<std::uint64_t>(status.st_nlink),
          .owner = static_cast<std::int64_t>(status.st_uid)};
}

// A status call's answer, and the status it gave as the file's information.
int Described(int called, const struct stat& status, FileInfo& info) {
  if (called != 0) {
    return Failed();
  }
  info = InfoFrom(status);
  return 0;
}

// The handle is set on success alone, so a caller's kNoFile survives a failure. The kernel looks
// at kNewFileMode just for opens with O_CREAT.
int OpenWith(const std::string& path, int flags, FileHandle& file) {
  const int fd = Retried([&] { return ::open(path.c_str(), flags | kOpenFlags, kNewFileMode); });
  if (fd < 0) {
    return Failed();
  }
  file = fd;
  return 0;
}

// The answers of a file system that has no hard links (FAT, exFAT, some FUSE ones).
bool RefusesLinks(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// The answers of a file system whose files have no modes or owners of their own.
bool KeepsNoModes(int error) {
  return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Renames from to to where to does not exist, without a hard link: in one step where the
// system can refuse an existing to (renameat2's RENAME_NOREPLACE), else by taking the name
// with an exclusive create first and renaming over that empty file, which is ours.
int RenameWithoutLink(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
    return Failed();
  }
#endif
  const int taken = Retried([&] {
    return ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0600);
  });
  if (taken < 0) {
    return Failed();
  }
  ::close(taken);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = Failed();
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

class PosixFileCalls final : public FileCalls {
public:
  int CreateNew(const std::string& path, FileHandle& file) override {
    return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, file);
  }
  int OpenExisting(const std::string& path, bool forWriting, bool followLink,
                   FileHandle& file) override {
    return OpenWith(path, (forWriting ? O_WRONLY : O_RDONLY) | (followLink ? 0 : O_NOFOLLOW), file);
  }
  int Open(const std::string& path, const OpenRequest& request, FileHandle& file) override {
    int flags = request.forReading && request.forWriting ? O_RDWR
                : request.forWriting                     ? O_WRONLY
                                                         : O_RDONLY;
    flags |= (request.create ? O_CREAT : 0) | (request.truncate ? O_TRUNC : 0) |
             (request.followLink ? 0 : O_NOFOLLOW);
    if (request.keepAccessTime && kNoAccessTime != 0) {
      // Refused (EPERM) where the process does not own the file: then read as any other.
      if (const int error = OpenWith(path, flags | kNoAccessTime, file); error != EPERM) {
        return error;
      }
    }
    return OpenWith(path, flags, file);
  }
  int Info(FileHandle file, FileInfo& info) override {
    struct stat status {};
    return Described(::fstat(file, &status), status, info);
  }
  int InfoOfTarget(const std::string& path, FileInfo& info) override {
    struct stat status {};
    return Described(::stat(path.c_str(), &status), status, info);
  }
  int InfoOfName(const std::string& path, FileInfo& info) override {
    struct stat status {};
    return Described(::lstat(path.c_str(), &status), status, info);
  }
  int ReadLink(const std::string& path, std::string& target) override {
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
      if (length < 0) {
        return Failed();
      }
      if (static_cast<std::size_t>(length) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(length));
        target = std::move(buffer);
        return 0;
      }
      buffer.resize(buffer.size() * 2);
    }
  }
  int Read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    const ssize_t read = Retried([&] { return ::read(file, buffer, size); });
    if (read < 0) {
      return Failed();
    }
    got = static_cast<std::size_t>(read);
    return 0;
  }
  int Write(FileHandle file, std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = Retried([&] { return ::write(file, bytes.data(), bytes.size()); });
      if (put < 0) {
        return Failed();
      }
      if (put == 0) {
        return ENOSPC;
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
  }
  int WriteSome(FileHandle file, std::string_view bytes, std::size_t& put) override {
    const ssize_t wrote = Retried([&] { return ::write(file, bytes.data(), bytes.size()); });
    if (wrote < 0) {
      put = 0;
      return Failed();
    }
    put = static_cast<std::size_t>(wrote);
    return 0;
  }
  int Seek(FileHandle file, std::int64_t offset, std::int64_t& at) override {
    const off_t moved = ::lseek(file, static_cast<off_t>(offset), SEEK_SET);
    if (moved < 0) {
      return Failed();
    }
    at = static_cast<std::int64_t>(moved);
    return 0;
  }
  int SetLength(FileHandle file, std::int64_t length) override {
    return Retried([&] { return ::ftruncate(file, static_cast<off_t>(length)); }) == 0 ? 0
                                                                                       : Failed();
  }
  int Sync(FileHandle file) override {
    return Retried([&] { return ::fsync(file); }) == 0 ? 0 : Failed();
  }
  int SetModeAndGroup(FileHandle file, unsigned mode, std::int64_t group) override {
    // The group first: changing it may clear the set-group-id bit, which the mode sets again.
    // A group the process may not give (it is not a member) leaves the process's own, and a
    // file system that keeps no owners or modes (FAT, exFAT) keeps what it gives every file.
    if (group >= 0 && ::fchown(file, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0 &&
        errno != EPERM && !KeepsNoModes(errno)) {
      return Failed();
    }
    return ::fchmod(file, static_cast<mode_t>(mode)) == 0 || KeepsNoModes(errno) ? 0 : Failed();
  }
  int Lock(FileHandle file) override {
    return Retried([&] { return ::flock(file, LOCK_EX | LOCK_NB); }) == 0 ? 0 : Failed();
  }
  int Close(FileHandle file) override {
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return ::close(file) == 0 || errno == EINTR ? 0 : Failed();
  }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace) {
      return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : Failed();
    }
    // A second name for the file, which fails where to exists, and then the first one gone.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (!RefusesLinks(errno)) {
      return Failed();
    }
    return RenameWithoutLink(from, to);
  }
  int Remove(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : Failed();
  }
  int MakeDirectory(const std::string& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : Failed();
  }
  int SyncDirectory(const std::string& path) override {
    const int fd = Retried(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) {
      return Failed();
    }
    const int status = Retried([&] { return ::fsync(fd); }) == 0 ? 0 : Failed();
    ::close(fd);
    return status;
  }
  int List(const std::string& directory, std::vector<std::string>& names) override {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
      return Failed();
    }
    names.clear();
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") {
        names.emplace_back(name);
      }
    }
    ::closedir(listing);
    return 0;
  }
  bool ProcessRuns(long process) override {
    return process > 0 && (::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH);
  }
  long ProcessId() override { return static_cast<long>(::getpid()); }
  long UserId() override { return static_cast<long>(::geteuid()); }
};

} // namespace

FileCalls& HostFileCalls() {
  // Holds no state, so one object, built on the first call, serves all callers.
  static PosixFileCalls calls;
  return calls;
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

} // namespace gh
