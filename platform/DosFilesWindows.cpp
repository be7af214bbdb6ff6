// The DOS file services over Windows' own file calls, in place of DosFiles.cpp on Windows.
// Names are UTF-8 and go to Windows as UTF-16. Every file is opened sharing read, write and
// delete, so that, as on POSIX, a file can be renamed over or removed while it is open. An
// open file's Windows handle is kept in the descriptor slot: Windows' handles fit in 32 bits
// (and sign-extend back) so that 32- and 64-bit processes can share them.
#include "platform/DosFiles.h"

#include "host/FileCalls.h"
#include "host/HeldFiles.h"
#include "host/SafeFiles.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/WindowsText.h"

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
  case EBUSY:
  case EWOULDBLOCK: return DosError::SharingViolation;
  case EMFILE:
  case ENFILE: return DosError::TooManyOpenFiles;
  case ENOSPC:
  case EFBIG: return DosError::DiskFull;
  case EBADF: return DosError::InvalidHandle;
  case ENXIO:
  case ENODEV: return DosError::NoSuchDevice;
  default: return DosError::IoError;
  }
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The DOS error for a Windows error code.
DosError DosErrorFromWindows(DWORD code) {
  switch (code) {
  case ERROR_SUCCESS: return DosError::None;
  case ERROR_FILE_NOT_FOUND: return DosError::FileNotFound;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
  case ERROR_DIRECTORY:
  case ERROR_FILENAME_EXCED_RANGE:
  case ERROR_INVALID_DRIVE: return DosError::PathNotFound;
  case ERROR_ACCESS_DENIED:
  case ERROR_PIPE_BUSY: // a pipe, which is no file
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
  case ERROR_CANNOT_MAKE:
  case ERROR_DELETE_PENDING: return DosError::AccessDenied;
  case ERROR_WRITE_PROTECT: return DosError::WriteProtected;
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_USER_MAPPED_FILE: return DosError::SharingViolation;
  case ERROR_TOO_MANY_OPEN_FILES: return DosError::TooManyOpenFiles;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
  case ERROR_FILE_TOO_LARGE: return DosError::DiskFull;
  case ERROR_INVALID_HANDLE: return DosError::InvalidHandle;
  case ERROR_NOT_READY: return DosError::DriveNotReady;
  case ERROR_CRC:
  case ERROR_SECTOR_NOT_FOUND:
  case ERROR_SEEK:
  case ERROR_WRONG_DISK: return DosError::MediaError;
  case ERROR_BAD_UNIT:
  case ERROR_DEV_NOT_EXIST:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME: return DosError::NoSuchDevice;
  default: return DosError::IoError;
  }
}

DosError LastError() {
  return DosErrorFromWindows(::GetLastError());
}

HANDLE AsHandle(int descriptor) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}

int AsDescriptor(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

bool IsAbsolute(std::string_view name) {
  return name.starts_with('/') || name.starts_with('\\') || (name.size() >= 2 && name[1] == ':');
}

// Whether the attributes of a name stand for something that is there (a file or anything
// else), or why not.
DWORD AttributesOf(const std::string& name, DosError& error) {
  const DWORD attributes = ::GetFileAttributesW(Utf16FileName(name).c_str());
  error = attributes == INVALID_FILE_ATTRIBUTES ? LastError() : DosError::None;
  return attributes;
}

// The Windows error after a failed call on name, as a DOS error. Whatever Windows said, a
// name that stands for a directory or a device is refused as DOS refuses a directory.
DosError WindowsErrorFor(const std::string& name, DWORD code) {
  const DosError error = DosErrorFromWindows(code);
  if (error == DosError::FileNotFound || error == DosError::PathNotFound) {
    return error;
  }
  DosError unused;
  const DWORD attributes = AttributesOf(name, unused);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return DosError::AccessDenied;
  }
  return error;
}

// An errno value from the safe file calls after a failed call on name, as a DOS error.
DosError WindowsErrorForErrno(const std::string& name, int error) {
  const DosError dos = DosErrorFromErrno(error);
  if (dos == DosError::FileNotFound || dos == DosError::PathNotFound) {
    return dos;
  }
  DosError unused;
  const DWORD attributes = AttributesOf(name, unused);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return DosError::AccessDenied;
  }
  return dos;
}

// Only a file on a disk is a file: a console, a printer port, a pipe or a directory is not,
// nor a link opened as itself.
bool IsDiskFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileType(handle) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(handle, &information) != 0 &&
         (information.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DosError error = DosError::None;
  DWORD code = ERROR_SUCCESS; // Windows' own error
};

// CreateFileW that takes only a file on a disk. Pipes and devices never make it wait: an
// open of a busy pipe fails at once, and a device is refused before any read or write.
Opened OpenDiskFile(const std::string& name, DWORD access, DWORD disposition,
                    DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE handle = ::CreateFileW(Utf16FileName(name).c_str(), access, kShareAll, nullptr,
                                      disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return {.error = WindowsErrorFor(name, code), .code = code};
  }
  if (!IsDiskFile(handle)) {
    ::CloseHandle(handle);
    return {.error = DosError::AccessDenied};
  }
  return {.handle = handle};
}

DosError SetEnd(HANDLE handle, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0
             ? DosError::None
             : LastError();
}

// A file that another program has open without sharing it (a virus scanner, a backup) cannot
// be renamed over or removed for a moment; the call is tried a few times before it fails.
constexpr int kBusyAttempts = 20;
constexpr DWORD kBusyPauseMs = 50;

template <typename Call> bool RetriedWhileBusy(Call call) {
  for (int attempt = 1;; ++attempt) {
    if (call()) {
      return true;
    }
    const DWORD code = ::GetLastError();
    if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED &&
         code != ERROR_LOCK_VIOLATION) ||
        attempt == kBusyAttempts) {
      ::SetLastError(code);
      return false;
    }
    ::Sleep(kBusyPauseMs);
  }
}

// Whether an open failed because another program holds the file without sharing it.
bool IsHeld(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

bool RefusesAccess(DosError error) {
  return error == DosError::AccessDenied || error == DosError::WriteProtected;
}

DosFileIdResult IdFromHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) == 0) {
    return {.error = LastError()};
  }
  return {.id = {information.dwVolumeSerialNumber,
                 (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow}};
}

} // namespace

DosFiles::~DosFiles() {
  CloseAll();
}

std::string DosFiles::FallbackFor(const std::string& name) const {
  if (readFallback_.empty() || name.empty() || IsAbsolute(name)) {
    return {};
  }
  DosError error;
  if (AttributesOf(name, error) != INVALID_FILE_ATTRIBUTES || error != DosError::FileNotFound) {
    return {};
  }
  std::string path = readFallback_ + "/" + name;
  if (AttributesOf(path, error) == INVALID_FILE_ATTRIBUTES) {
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

namespace {

// What each DOS access asks of Windows.
DWORD WindowsAccess(DosAccess access) {
  switch (access) {
  case DosAccess::ReadOnly: return GENERIC_READ;
  case DosAccess::WriteOnly: return GENERIC_WRITE;
  case DosAccess::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

} // namespace

DosOpenResult DosFiles::OpenRead(const std::string& name) {
  // The best score's stand-in, while it stands in for the file; a file that another program
  // holds is waited for, and the best score's read from its stand-in when it stays held
  // (host/HeldFiles.h).
  const std::string& place = held_->PlaceToRead(name, *calls_);
  Opened opened = OpenDiskFile(place, GENERIC_READ, OPEN_EXISTING);
  if (IsHeld(opened.code)) {
    const HeldRead held = held_->ReadWhenHeld(
        place,
        [&] {
          opened = OpenDiskFile(place, GENERIC_READ, OPEN_EXISTING);
          return IsHeld(opened.code) ? EBUSY : 0;
        },
        *calls_);
    if (!held.standIn.empty()) {
      opened = OpenDiskFile(held.standIn, GENERIC_READ, OPEN_EXISTING);
    }
  }
  if (opened.error == DosError::FileNotFound) {
    if (const std::string fallback = FallbackFor(name); !fallback.empty()) {
      const Opened fromFallback = OpenDiskFile(fallback, GENERIC_READ, OPEN_EXISTING);
      if (fromFallback.error == DosError::None) {
        return {.handle =
                    Register({AsDescriptor(fromFallback.handle), DosAccess::ReadOnly, {}, {}, {}})};
      }
      if (fromFallback.error != DosError::FileNotFound) {
        return {.error = fromFallback.error};
      }
    }
    lastMissing_ = name;
  }
  if (opened.error != DosError::None) {
    return {.error = opened.error};
  }
  return {.handle = Register({AsDescriptor(opened.handle), DosAccess::ReadOnly, {}, {}, {}})};
}

DosOpenResult DosFiles::Create(const std::string& name) {
  // Opened as it is and then cut, as O_TRUNC does: CREATE_ALWAYS would also drop the file's
  // attributes.
  const Opened opened = OpenDiskFile(name, GENERIC_WRITE, OPEN_ALWAYS);
  if (opened.error != DosError::None) {
    return {.error = opened.error};
  }
  if (const DosError error = SetEnd(opened.handle, 0); error != DosError::None) {
    ::CloseHandle(opened.handle);
    return {.error = error};
  }
  return {.handle = Register({AsDescriptor(opened.handle), DosAccess::WriteOnly, {}, {}, {}}),
          .access = DosAccess::WriteOnly};
}

DosOpenResult DosFiles::OpenWrite(const std::string& name) {
  // Written in place, so never through a link: its target may be anything of the player's.
  const Opened opened = OpenDiskFile(name, GENERIC_WRITE, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (opened.error != DosError::None) {
    return {.error = opened.error};
  }
  return {.handle = Register({AsDescriptor(opened.handle), DosAccess::WriteOnly, {}, {}, {}}),
          .access = DosAccess::WriteOnly};
}

DosOpenResult DosFiles::OpenBinary(const std::string& name) {
  // A supplied file is read where it lies, never copied nor created empty beside it.
  if (const std::string fallback = FallbackFor(name); !fallback.empty()) {
    const Opened fromFallback = OpenDiskFile(fallback, GENERIC_READ, OPEN_EXISTING);
    if (fromFallback.error == DosError::None) {
      return {.handle =
                  Register({AsDescriptor(fromFallback.handle), DosAccess::ReadOnly, {}, {}, {}})};
    }
  }
  DosError error = DosError::None;
  for (const DosAccess access : {DosAccess::ReadWrite, DosAccess::WriteOnly}) {
    const Opened opened = OpenDiskFile(name, WindowsAccess(access), OPEN_ALWAYS);
    if (opened.error == DosError::None) {
      return {.handle = Register({AsDescriptor(opened.handle), access, {}, {}, {}}),
              .access = access};
    }
    error = opened.error;
    if (!RefusesAccess(error)) {
      return {.error = error};
    }
  }
  const Opened opened = OpenDiskFile(name, GENERIC_READ, OPEN_EXISTING);
  if (opened.error != DosError::None) {
    return {.error = opened.error};
  }
  return {.handle = Register({AsDescriptor(opened.handle), DosAccess::ReadOnly, {}, {}, {}})};
}

DosCountResult DosFiles::Read(DosHandle handle, std::uint8_t* buffer, std::size_t size) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return {.error = DosError::InvalidHandle};
  }
  if (file->access == DosAccess::WriteOnly) {
    return {.error = DosError::AccessDenied};
  }
  // One read: on a disk file a short count is the end of the file.
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 0x7FFFFFFF));
  if (::ReadFile(AsHandle(file->fd), buffer, wanted, &got, nullptr) == 0) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) {
      return {};
    }
    return {.error = DosErrorFromWindows(code)};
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
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - total, 1 << 30));
    DWORD put = 0;
    if (::WriteFile(AsHandle(file->fd), bytes.data() + total, wanted, &put, nullptr) == 0) {
      const DosError error = LastError();
      if (error == DosError::DiskFull) {
        break; // the short count says it
      }
      return {.count = total, .error = error};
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
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  LARGE_INTEGER at{};
  if (::SetFilePointerEx(AsHandle(file->fd), to, &at, FILE_BEGIN) == 0) {
    return {.error = LastError()};
  }
  return {.offset = at.QuadPart};
}

DosOffsetResult DosFiles::Length(DosHandle handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return {.error = DosError::InvalidHandle};
  }
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(AsHandle(file->fd), &size) == 0) {
    return {.error = LastError()};
  }
  return {.offset = size.QuadPart};
}

DosError DosFiles::Truncate(DosHandle handle, std::int64_t length) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return DosError::InvalidHandle;
  }
  if (file->access == DosAccess::ReadOnly) {
    return DosError::AccessDenied;
  }
  return SetEnd(AsHandle(file->fd), length);
}

DosError DosFiles::Flush(DosHandle handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return DosError::InvalidHandle;
  }
  if (file->access == DosAccess::ReadOnly) {
    return DosError::None; // nothing of it to force out, and Windows refuses to try
  }
  return ::FlushFileBuffers(AsHandle(file->fd)) != 0 ? DosError::None : LastError();
}

DosError DosFiles::Close(DosHandle handle) {
  if (Find(handle) == nullptr) {
    return DosError::InvalidHandle;
  }
  OpenFile& file = files_[static_cast<std::size_t>(handle - kFirstHandle)];
  const HANDLE closing = AsHandle(file.fd);
  if (!file.temporary.empty()) {
    ForgetTemporary(file.temporary); // let go of: from now on it is left over
  }
  file = OpenFile{};
  return ::CloseHandle(closing) != 0 ? DosError::None : LastError();
}

void DosFiles::CloseAll() {
  for (OpenFile& file : files_) {
    if (file.fd >= 0) {
      ::CloseHandle(AsHandle(file.fd));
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
    return {.error = DosErrorFromErrno(error)};
  }
  std::string temporary;
  FileHandle fd = kNoFile;
  if (const int error = CreateTemporaryFor(realTarget, temporary, fd, *calls_); error != 0) {
    return {.error = DosErrorFromErrno(error)};
  }
  createdName = temporary;
  return {.handle = Register({fd, DosAccess::WriteOnly, temporary, realTarget, stem}),
          .access = DosAccess::WriteOnly};
}

DosError DosFiles::RemoveAbandoned(const std::string& stem) {
  std::string realTarget;
  if (const int error = FollowLinks(stem, realTarget, *calls_); error != 0) {
    return DosErrorFromErrno(error);
  }
  return DosErrorFromErrno(RemoveLeftovers(realTarget, *calls_));
}

DosError DosFiles::Rename(const std::string& from, const std::string& to) {
  for (OpenFile& file : files_) {
    if (file.fd >= 0 && !file.temporary.empty() && file.temporary == from && file.stem == to) {
      if (const int error = PutInPlace(from, file.realTarget, file.fd, true, *calls_, *held_);
          error != 0) {
        return WindowsErrorForErrno(to, error);
      }
      file.temporary.clear();
      return DosError::None;
    }
  }
  if (const int error = calls_->Rename(from, to, true); error != 0) {
    return WindowsErrorForErrno(to, error);
  }
  return DosError::None;
}

DosError DosFiles::Remove(const std::string& name) {
  const std::wstring wide = Utf16FileName(name);
  if (!RetriedWhileBusy([&] { return ::DeleteFileW(wide.c_str()) != 0; })) {
    return WindowsErrorFor(name, ::GetLastError());
  }
  return DosError::None;
}

DosError DosFiles::CheckWriteAccess(const std::string& name) {
  Opened opened = OpenDiskFile(name, GENERIC_WRITE, OPEN_EXISTING);
  if (IsHeld(opened.code)) {
    // Held by another program: a file that is read-only would refuse the open anyway; the
    // best score's is waited for, and its save goes to its stand-in when it stays held.
    DosError unused;
    const DWORD attributes = AttributesOf(name, unused);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return DosError::AccessDenied;
    }
    const int held = held_->WriteAccessWhenHeld(
        name,
        [&] {
          opened = OpenDiskFile(name, GENERIC_WRITE, OPEN_EXISTING);
          return IsHeld(opened.code) ? EBUSY : 0;
        },
        *calls_);
    if (held == 0 && IsHeld(opened.code)) {
      return DosError::None;
    }
  }
  if (opened.error != DosError::None) {
    return opened.error;
  }
  ::CloseHandle(opened.handle);
  return DosError::None;
}

DosFileIdResult DosFiles::IdOf(const std::string& name) {
  auto open = [](const std::string& path) {
    // No access asked for: the file's identity only, of a directory too.
    return ::CreateFileW(Utf16FileName(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE handle = open(name);
  if (handle == INVALID_HANDLE_VALUE) {
    const DosError error = WindowsErrorFor(name, ::GetLastError());
    const std::string fallback = error == DosError::FileNotFound ? FallbackFor(name) : "";
    if (fallback.empty() || (handle = open(fallback)) == INVALID_HANDLE_VALUE) {
      return {.error = error};
    }
  }
  const DosFileIdResult result = IdFromHandle(handle);
  ::CloseHandle(handle);
  return result;
}

DosFileIdResult DosFiles::IdOf(DosHandle handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) {
    return {.error = DosError::InvalidHandle};
  }
  return IdFromHandle(AsHandle(file->fd));
}

std::size_t DosFiles::OpenCount() const {
  std::size_t count = 0;
  for (const OpenFile& file : files_) {
    count += file.fd >= 0 ? 1 : 0;
  }
  return count;
}

} // namespace gh
