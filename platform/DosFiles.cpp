#include "platform/DosFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/HeldFiles.h"
#include "host/SafeFiles.h"

namespace gh {

DosError DosErrorFromErrno(int hostErrno) {
  switch (hostErrno) {
  case 0: return DosError::None;
  case ENOENT: return DosError::FileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP: return DosError::PathNotFound;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EEXIST: return DosError::AccessDenied;
  case EROFS: return DosError::WriteProtected;
  case ETXTBSY:
  case EBUSY:
  case EAGAIN: return DosError::SharingViolation;
  case EMFILE:
  case ENFILE: return DosError::TooManyOpenFiles;
  case ENOSPC:
  case EDQUOT:
  case EFBIG: return DosError::DiskFull;
  case EBADF: return DosError::InvalidHandle;
  case ENXIO:
  case ENODEV: return DosError::NoSuchDevice;
#ifdef ENOMEDIUM
  case ENOMEDIUM: return DosError::DriveNotReady;
#endif
#ifdef EMEDIUMTYPE
  case EMEDIUMTYPE: return DosError::MediaError;
#endif
  default: return DosError::IoError;
  }
}

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;
constexpr mode_t kNewFileMode = 0666;
// The game reads back at once what it has just written (the checkpoint, 20 times a second at
// the fastest speed): marking each of those reads in the file's access time costs the file
// system an inode update for nothing. Only a file's owner may ask this; other reads go
// without.
#if defined(__linux__)
constexpr int kNoAccessTime = O_NOATIME;
#else
constexpr int kNoAccessTime = 0;
#endif

bool RefusesAccess(DosError error) {
  return error == DosError::AccessDenied || error == DosError::WriteProtected;
}

// close() is not retried on EINTR: on Linux the descriptor is gone either way.
int CloseDescriptor(int fd) {
  return ::close(fd);
}

int OpenDescriptor(const std::string& name, int flags) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | kOpenFlags, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

DosFiles::~DosFiles() {
  CloseAll();
}

DosError DosFiles::ErrorForName(const std::string& name, int hostErrno) const {
  if (hostErrno != ENOENT) {
    // Whatever the host said (a named pipe without a reader is ENXIO), a name that is not a
    // regular file is refused as DOS refuses a directory.
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return DosError::AccessDenied;
    }
    return DosErrorFromErrno(hostErrno);
  }
  // ENOENT covers both a missing file and a missing directory on the way to it.
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) {
    return DosError::FileNotFound;
  }
  const std::string directory = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return DosError::PathNotFound;
  }
  return DosError::FileNotFound;
}

std::string DosFiles::FallbackFor(const std::string& name) const {
  if (readFallback_.empty() || name.empty() || name.front() == '/') {
    return {};
  }
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0 || errno != ENOENT) {
    return {};
  }
  std::string path = readFallback_ + "/" + name;
  // A file there that cannot be reached (an unreadable folder) is there all the same: opening
  // it gives the access error, not "not found".
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return {};
  }
  return path;
}

DosHandle DosFiles::Register(OpenFile file) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].fd < 0) {
      files_[i] = std::move(file);
      return kFirstHandle + static_cast<DosHandle>(i);
    }
  }
  files_.push_back(std::move(file));
  return kFirstHandle + static_cast<DosHandle>(files_.size() - 1);
}

const DosFiles::OpenFile* DosFiles::Find(DosHandle handle) const {
  const long index = static_cast<long>(handle) - kFirstHandle;
  if (index < 0 || index >= static_cast<long>(files_.size()) ||
      files_[static_cast<std::size_t>(index)].fd < 0) {
    return nullptr;
  }
  return &files_[static_cast<std::size_t>(index)];
}

int DosFiles::OpenRegular(const std::string& name, int flags) {
  // O_NONBLOCK keeps a named pipe from holding the open up (and means nothing for a regular
  // file); what the name turns out to be is checked on the open file, so nothing can swap it
  // in between.
  int fd = OpenDescriptor(name, flags | O_NONBLOCK);
  if (fd < 0 && errno == EPERM && (flags & kNoAccessTime) != 0) {
    fd = OpenDescriptor(name, (flags & ~kNoAccessTime) | O_NONBLOCK);
  }
  if (fd < 0) {
    return -1;
  }
  if (!IsRegularFile(fd)) {
    CloseDescriptor(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

DosOpenResult DosFiles::OpenWith(const std::string& name, int flags, DosAccess access) {
  const int fd = OpenRegular(name, flags);
  if (fd < 0) {
    return {.error = ErrorForName(name, errno)};
  }
  return {.handle = Register({fd, access, {}, {}, {}}), .access = access};
}

DosOpenResult DosFiles::OpenRead(const std::string& name) {
  // The best score's stand-in, while it stands in for the file (host/HeldFiles.h).
  const std::string& place = held_->PlaceToRead(name, *calls_);
  DosOpenResult result = OpenWith(place, O_RDONLY | kNoAccessTime, DosAccess::ReadOnly);
  if (result.error == DosError::FileNotFound) {
    if (const std::string fallback = FallbackFor(name); !fallback.empty()) {
      const DosOpenResult fromFallback = OpenWith(fallback, O_RDONLY, DosAccess::ReadOnly);
      if (fromFallback.error != DosError::FileNotFound) {
        return fromFallback;
      }
    }
    lastMissing_ = name;
  }
  return result;
}

DosOpenResult DosFiles::Create(const std::string& name) {
  return OpenWith(name, O_WRONLY | O_CREAT | O_TRUNC, DosAccess::WriteOnly);
}

DosOpenResult DosFiles::OpenWrite(const std::string& name) {
  // Written in place, so never through a link: its target may be anything of the player's.
  DosOpenResult result = OpenWith(name, O_WRONLY | O_NOFOLLOW, DosAccess::WriteOnly);
  struct stat info {};
  if (result.error != DosError::None && ::lstat(name.c_str(), &info) == 0 &&
      S_ISLNK(info.st_mode)) {
    result.error = DosError::AccessDenied;
  }
  return result;
}

DosOpenResult DosFiles::OpenBinary(const std::string& name) {
  // A supplied file is read where it lies, never copied nor created empty beside it.
  if (const std::string fallback = FallbackFor(name); !fallback.empty()) {
    const DosOpenResult fromFallback = OpenWith(fallback, O_RDONLY, DosAccess::ReadOnly);
    if (fromFallback.error != DosError::FileNotFound) {
      return fromFallback;
    }
  }
  DosOpenResult result = OpenWith(name, O_RDWR | O_CREAT, DosAccess::ReadWrite);
  if (!RefusesAccess(result.error)) {
    return result;
  }
  result = OpenWith(name, O_WRONLY | O_CREAT, DosAccess::WriteOnly);
  if (!RefusesAccess(result.error)) {
    return result;
  }
  return OpenWith(name, O_RDONLY, DosAccess::ReadOnly);
}

DosCountResult DosFiles::Read(DosHandle handle, std::uint8_t* buffer, std::size_t size) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return {.error = DosError::InvalidHandle};
  }
  if (file->access == DosAccess::WriteOnly) {
    return {.error = DosError::AccessDenied};
  }
  // One read: on a disk file a short count is the end of the file, and a second call to
  // find that out would double the cost of every small read.
  ssize_t got;
  do {
    got = ::read(file->fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return {.error = DosErrorFromErrno(errno)};
  }
  return {.count = static_cast<std::size_t>(got)};
}

DosCountResult DosFiles::Write(DosHandle handle, std::string_view bytes) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return {.error = DosError::InvalidHandle};
  }
  if (file->access == DosAccess::ReadOnly) {
    return {.error = DosError::AccessDenied};
  }
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t put = ::write(file->fd, bytes.data() + total, bytes.size() - total);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (DosErrorFromErrno(errno) == DosError::DiskFull) {
        break; // the short count says it
      }
      return {.count = total, .error = DosErrorFromErrno(errno)};
    }
    if (put == 0) {
      break;
    }
    total += static_cast<std::size_t>(put);
  }
  return {.count = total};
}

DosOffsetResult DosFiles::Seek(DosHandle handle, std::int64_t offset) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return {.error = DosError::InvalidHandle};
  }
  const off_t at = ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) {
    return {.error = DosErrorFromErrno(errno)};
  }
  return {.offset = static_cast<std::int64_t>(at)};
}

DosError DosFiles::StatOf(DosHandle handle, struct stat& info) const {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return DosError::InvalidHandle;
  }
  return ::fstat(file->fd, &info) == 0 ? DosError::None : DosErrorFromErrno(errno);
}

DosOffsetResult DosFiles::Length(DosHandle handle) {
  struct stat info {};
  if (const DosError error = StatOf(handle, info); error != DosError::None) {
    return {.error = error};
  }
  return {.offset = static_cast<std::int64_t>(info.st_size)};
}

DosError DosFiles::Truncate(DosHandle handle, std::int64_t length) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return DosError::InvalidHandle;
  }
  if (file->access == DosAccess::ReadOnly) {
    return DosError::AccessDenied;
  }
  // A file rewritten in place mostly keeps its length: then the cut has nothing to do, and
  // asking the file system for it anyway costs an inode update.
  struct stat info {};
  if (::fstat(file->fd, &info) == 0 && info.st_size == length) {
    return DosError::None;
  }
  int status;
  do {
    status = ::ftruncate(file->fd, static_cast<off_t>(length));
  } while (status != 0 && errno == EINTR);
  return status == 0 ? DosError::None : DosErrorFromErrno(errno);
}

DosError DosFiles::Flush(DosHandle handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return DosError::InvalidHandle;
  }
  int status;
  do {
    status = ::fsync(file->fd);
  } while (status != 0 && errno == EINTR);
  return status == 0 ? DosError::None : DosErrorFromErrno(errno);
}

DosError DosFiles::Close(DosHandle handle) {
  if (Find(handle) == nullptr) {
    return DosError::InvalidHandle;
  }
  OpenFile& file = files_[static_cast<std::size_t>(handle - kFirstHandle)];
  const int fd = file.fd;
  if (!file.temporary.empty()) {
    ForgetTemporary(file.temporary); // let go of: from now on it is left over
  }
  file = OpenFile{};
  // Errors that close() reports (a delayed write failure on some file systems) still count.
  if (CloseDescriptor(fd) != 0 && errno != EINTR) {
    return DosErrorFromErrno(errno);
  }
  return DosError::None;
}

void DosFiles::CloseAll() {
  for (OpenFile& file : files_) {
    if (file.fd >= 0) {
      CloseDescriptor(file.fd);
      if (!file.temporary.empty()) {
        ForgetTemporary(file.temporary);
      }
      file = OpenFile{};
    }
  }
}

DosOpenResult DosFiles::CreateUnique(const std::string& stem, std::string& createdName) {
  std::string realTarget;
  if (const int error = FollowLinks(stem, realTarget, *calls_); error != 0) {
    return {.error = ErrorForName(stem, error)};
  }
  std::string temporary;
  FileHandle fd = kNoFile;
  if (const int error = CreateTemporaryFor(realTarget, temporary, fd, *calls_); error != 0) {
    return {.error = ErrorForName(realTarget, error)};
  }
  createdName = temporary;
  return {.handle = Register({fd, DosAccess::WriteOnly, temporary, realTarget, stem}),
          .access = DosAccess::WriteOnly};
}

DosError DosFiles::RemoveAbandoned(const std::string& stem) {
  std::string realTarget;
  if (const int error = FollowLinks(stem, realTarget, *calls_); error != 0) {
    return ErrorForName(stem, error);
  }
  if (const int error = RemoveLeftovers(realTarget, *calls_); error != 0) {
    return ErrorForName(FolderOf(realTarget), error);
  }
  return DosError::None;
}

DosError DosFiles::Rename(const std::string& from, const std::string& to) {
  for (OpenFile& file : files_) {
    if (file.fd >= 0 && !file.temporary.empty() && file.temporary == from && file.stem == to) {
      if (const int error = PutInPlace(from, file.realTarget, file.fd, true, *calls_, *held_);
          error != 0) {
        return ErrorForName(to, error);
      }
      file.temporary.clear();
      return DosError::None;
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return ErrorForName(to, errno);
  }
  return DosError::None;
}

DosError DosFiles::Remove(const std::string& name) {
  if (::unlink(name.c_str()) != 0) {
    return ErrorForName(name, errno);
  }
  return DosError::None;
}

DosError DosFiles::CheckWriteAccess(const std::string& name) {
  const int fd = OpenRegular(name, O_WRONLY);
  if (fd < 0) {
    return ErrorForName(name, errno);
  }
  CloseDescriptor(fd);
  return DosError::None;
}

DosFileIdResult DosFiles::IdOf(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    const DosError error = ErrorForName(name, errno);
    const std::string fallback = error == DosError::FileNotFound ? FallbackFor(name) : "";
    if (fallback.empty() || ::stat(fallback.c_str(), &info) != 0) {
      return {.error = error};
    }
  }
  return {.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}};
}

DosFileIdResult DosFiles::IdOf(DosHandle handle) {
  struct stat info {};
  if (const DosError error = StatOf(handle, info); error != DosError::None) {
    return {.error = error};
  }
  return {.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}};
}

std::size_t DosFiles::OpenCount() const {
  std::size_t count = 0;
  for (const OpenFile& file : files_) {
    count += file.fd >= 0 ? 1 : 0;
  }
  return count;
}

} // namespace gh
