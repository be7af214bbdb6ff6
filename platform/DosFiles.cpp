// The DOS file services over the host's file calls (host/FileCalls.h), the same on every
// system: what differs between them (Windows' sharing, its handles, its errors) stays in the
// file calls.
// SPDX-License-Identifier: MIT
#include "platform/DosFiles.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "host/FileCalls.h"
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
#if EWOULDBLOCK != EAGAIN
  case EWOULDBLOCK:
#endif
  case EAGAIN: return DosError::SharingViolation;
  case EMFILE:
  case ENFILE: return DosError::TooManyOpenFiles;
  case ENOSPC:
#ifdef EDQUOT
  case EDQUOT:
#endif
  case EFBIG: return DosError::DiskFull;
  case EBADF: return DosError::InvalidHandle;
  case ENXIO:
  case ENODEV: return DosError::NoSuchDevice;
  case kErrorNoMedium: return DosError::DriveNotReady;
  case kErrorBadMedium: return DosError::MediaError;
  default: return DosError::IoError;
  }
}

namespace {

constexpr OpenRequest kToRead{};
// A read of the program's own files, which it reads back at once after writing them.
constexpr OpenRequest kToReadAgain{.keepAccessTime = true};
constexpr OpenRequest kToCreate{
    .forReading = false, .forWriting = true, .create = true, .truncate = true};
// Written in place, so never through a link: its target may be anything of the player's.
constexpr OpenRequest kToWriteInPlace{.forReading = false, .forWriting = true, .followLink = false};
constexpr OpenRequest kToWrite{.forReading = false, .forWriting = true};
constexpr OpenRequest kToReadAndWriteOrCreate{.forWriting = true, .create = true};
constexpr OpenRequest kToWriteOrCreate{.forReading = false, .forWriting = true, .create = true};

bool RefusesAccess(DosError error) {
  return error == DosError::AccessDenied || error == DosError::WriteProtected;
}

DosFileId IdFrom(const FileInfo& info) {
  return {info.device, info.inode};
}

} // namespace

DosFiles::DosFiles() : calls_(&HostFileCalls()), held_(&HostHeldFiles()) {}

DosFiles::~DosFiles() {
  CloseAll();
}

DosError DosFiles::ErrorForName(const std::string& name, int hostErrno) const {
  FileInfo info;
  if (hostErrno != ENOENT) {
    // Whatever the host said (a named pipe without a reader is ENXIO), a name that is not a
    // regular file is refused as DOS refuses a directory.
    if (calls_->InfoOfTarget(name, info) == 0 && info.kind != FileKind::Regular) {
      return DosError::AccessDenied;
    }
    return DosErrorFromErrno(hostErrno);
  }
  // ENOENT covers both a missing file and a missing directory on the way to it.
  if (FileNameOf(name) == name) {
    return DosError::FileNotFound;
  }
  if (calls_->InfoOfTarget(FolderOf(name), info) != 0 || info.kind != FileKind::Directory) {
    return DosError::PathNotFound;
  }
  return DosError::FileNotFound;
}

std::string DosFiles::FallbackFor(const std::string& name) const {
  if (readFallback_.empty() || name.empty() || IsAbsolutePath(name)) {
    return {};
  }
  FileInfo info;
  if (calls_->InfoOfName(name, info) != ENOENT) {
    return {};
  }
  std::string path = readFallback_ + "/" + name;
  // A file there that cannot be reached (an unreadable folder) is there all the same: opening
  // it gives the access error, not "not found".
  if (const int error = calls_->InfoOfTarget(path, info); error == ENOENT || error == ENOTDIR) {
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

int DosFiles::OpenRegular(const std::string& name, const OpenRequest& request, int& fd) {
  // The file calls never wait (a named pipe does not hold the open up); what the name turns
  // out to be is checked on the open file, so nothing can swap it in between.
  FileHandle file = kNoFile;
  if (const int error = calls_->Open(name, request, file); error != 0) {
    return error;
  }
  FileInfo info;
  if (calls_->Info(file, info) != 0 || info.kind != FileKind::Regular) {
    calls_->Close(file);
    return EACCES;
  }
  fd = file;
  return 0;
}

DosOpenResult DosFiles::OpenWith(const std::string& name, const OpenRequest& request,
                                 DosAccess access) {
  int fd = kNoFile;
  if (const int error = OpenRegular(name, request, fd); error != 0) {
    return {.error = ErrorForName(name, error)};
  }
  return {.handle = Register({fd, access, {}, {}, {}}), .access = access};
}

DosOpenResult DosFiles::OpenRead(const std::string& name) {
  // The best score's stand-in, while it stands in for the file; a file that another program
  // holds is waited for, and the best score's read from its stand-in when it stays held
  // (host/HeldFiles.h).
  const std::string& place = held_->PlaceToRead(name, *calls_);
  int fd = kNoFile;
  int error = OpenRegular(place, kToReadAgain, fd);
  std::string readFrom = place;
  if (calls_->OpenFoundHeld(error)) {
    const HeldRead held = held_->ReadWhenHeld(
        place,
        [&] {
          error = OpenRegular(place, kToReadAgain, fd);
          return calls_->OpenFoundHeld(error) ? EBUSY : 0;
        },
        *calls_);
    if (!held.standIn.empty()) {
      readFrom = held.standIn;
      error = OpenRegular(readFrom, kToReadAgain, fd);
    }
  }
  if (error == 0) {
    return {.handle = Register({fd, DosAccess::ReadOnly, {}, {}, {}})};
  }
  const DosOpenResult result{.error = ErrorForName(readFrom, error)};
  if (result.error == DosError::FileNotFound) {
    if (const std::string fallback = FallbackFor(name); !fallback.empty()) {
      const DosOpenResult fromFallback = OpenWith(fallback, kToRead, DosAccess::ReadOnly);
      if (fromFallback.error != DosError::FileNotFound) {
        return fromFallback;
      }
    }
    lastMissing_ = name;
  }
  return result;
}

DosOpenResult DosFiles::Create(const std::string& name) {
  return OpenWith(name, kToCreate, DosAccess::WriteOnly);
}

DosOpenResult DosFiles::OpenWrite(const std::string& name) {
  DosOpenResult result = OpenWith(name, kToWriteInPlace, DosAccess::WriteOnly);
  FileInfo info;
  if (result.error != DosError::None && calls_->InfoOfName(name, info) == 0 &&
      info.kind == FileKind::Link) {
    result.error = DosError::AccessDenied;
  }
  return result;
}

DosOpenResult DosFiles::OpenBinary(const std::string& name) {
  // A supplied file is read where it lies, never copied nor created empty beside it.
  if (const std::string fallback = FallbackFor(name); !fallback.empty()) {
    const DosOpenResult fromFallback = OpenWith(fallback, kToRead, DosAccess::ReadOnly);
    if (fromFallback.error != DosError::FileNotFound) {
      return fromFallback;
    }
  }
  DosOpenResult result = OpenWith(name, kToReadAndWriteOrCreate, DosAccess::ReadWrite);
  if (!RefusesAccess(result.error)) {
    return result;
  }
  result = OpenWith(name, kToWriteOrCreate, DosAccess::WriteOnly);
  if (!RefusesAccess(result.error)) {
    return result;
  }
  return OpenWith(name, kToRead, DosAccess::ReadOnly);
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
  std::size_t got = 0;
  if (const int error = calls_->Read(file->fd, reinterpret_cast<char*>(buffer), size, got);
      error != 0) {
    return {.error = DosErrorFromErrno(error)};
  }
  return {.count = got};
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
    std::size_t put = 0;
    if (const int error = calls_->WriteSome(file->fd, bytes.substr(total), put); error != 0) {
      if (DosErrorFromErrno(error) == DosError::DiskFull) {
        break; // the short count says it
      }
      return {.count = total, .error = DosErrorFromErrno(error)};
    }
    if (put == 0) {
      break;
    }
    total += put;
  }
  return {.count = total};
}

DosOffsetResult DosFiles::Seek(DosHandle handle, std::int64_t offset) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return {.error = DosError::InvalidHandle};
  }
  std::int64_t at = 0;
  if (const int error = calls_->Seek(file->fd, offset, at); error != 0) {
    return {.error = DosErrorFromErrno(error)};
  }
  return {.offset = at};
}

DosError DosFiles::InfoOf(DosHandle handle, FileInfo& info) const {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return DosError::InvalidHandle;
  }
  return DosErrorFromErrno(calls_->Info(file->fd, info));
}

DosOffsetResult DosFiles::Length(DosHandle handle) {
  FileInfo info;
  if (const DosError error = InfoOf(handle, info); error != DosError::None) {
    return {.error = error};
  }
  return {.offset = static_cast<std::int64_t>(info.size)};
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
  FileInfo info;
  if (calls_->Info(file->fd, info) == 0 && info.size == static_cast<std::uint64_t>(length)) {
    return DosError::None;
  }
  return DosErrorFromErrno(calls_->SetLength(file->fd, length));
}

DosError DosFiles::Flush(DosHandle handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return DosError::InvalidHandle;
  }
  if (file->access == DosAccess::ReadOnly) {
    return DosError::None; // nothing of it to force out, and Windows refuses to try
  }
  return DosErrorFromErrno(calls_->Sync(file->fd));
}

DosError DosFiles::Close(DosHandle handle) {
  if (Find(handle) == nullptr) {
    return DosError::InvalidHandle;
  }
  OpenFile& file = files_[static_cast<std::size_t>(handle - kFirstHandle)];
  const FileHandle fd = file.fd;
  if (!file.temporary.empty()) {
    ForgetTemporary(file.temporary); // let go of: from now on it is left over
  }
  file = OpenFile{};
  // Errors that a close reports (a delayed write failure on some file systems) still count.
  return DosErrorFromErrno(calls_->Close(fd));
}

void DosFiles::CloseAll() {
  for (OpenFile& file : files_) {
    if (file.fd >= 0) {
      calls_->Close(file.fd);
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
  if (const int error = calls_->Rename(from, to, true); error != 0) {
    return ErrorForName(to, error);
  }
  return DosError::None;
}

DosError DosFiles::Remove(const std::string& name) {
  if (const int error = calls_->Remove(name); error != 0) {
    return ErrorForName(name, error);
  }
  return DosError::None;
}

DosError DosFiles::CheckWriteAccess(const std::string& name) {
  int fd = kNoFile;
  int error = OpenRegular(name, kToWrite, fd);
  if (calls_->OpenFoundHeld(error)) {
    // Held by another program: a file that is read-only would refuse the open anyway; the
    // best score's is waited for, and its save goes to its stand-in when it stays held.
    FileInfo info;
    if (calls_->InfoOfName(name, info) == 0 && (info.mode & 0222) == 0) {
      return DosError::AccessDenied;
    }
    const int held = held_->WriteAccessWhenHeld(
        name,
        [&] {
          error = OpenRegular(name, kToWrite, fd);
          return calls_->OpenFoundHeld(error) ? EBUSY : 0;
        },
        *calls_);
    if (held == 0 && calls_->OpenFoundHeld(error)) {
      return DosError::None;
    }
  }
  if (error != 0) {
    return ErrorForName(name, error);
  }
  calls_->Close(fd);
  return DosError::None;
}

DosFileIdResult DosFiles::IdOf(const std::string& name) {
  FileInfo info;
  if (const int failed = calls_->InfoOfTarget(name, info); failed != 0) {
    const DosError error = ErrorForName(name, failed);
    const std::string fallback = error == DosError::FileNotFound ? FallbackFor(name) : "";
    if (fallback.empty() || calls_->InfoOfTarget(fallback, info) != 0) {
      return {.error = error};
    }
  }
  return {.id = IdFrom(info)};
}

DosFileIdResult DosFiles::IdOf(DosHandle handle) {
  FileInfo info;
  if (const DosError error = InfoOf(handle, info); error != DosError::None) {
    return {.error = error};
  }
  return {.id = IdFrom(info)};
}

std::size_t DosFiles::OpenCount() const {
  std::size_t count = 0;
  for (const OpenFile& file : files_) {
    count += file.fd >= 0 ? 1 : 0;
  }
  return count;
}

} // namespace gh
