// The file calls on Windows, in place of PosixFileCalls.cpp: UTF-8 names given to Windows as
// UTF-16, every file shared for reading, writing and deletion (so that it can be renamed over
// or removed while open, as on POSIX), Windows' errors answered as the errno values the safe
// reads and writes expect. A file's handle is kept as an int: Windows' handles fit in 32 bits
// and sign-extend back, so that 32- and 64-bit processes can share them.
// SPDX-License-Identifier: MIT
#include "host/FileCalls.h"

#include <cerrno>
#include <cstring>

#include "host/WindowsText.h"

namespace gh {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int ErrnoFor(DWORD code) {
  switch (code) {
  case ERROR_SUCCESS: return 0;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME: return ENOENT;
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
  case ERROR_DIRECTORY:
  case ERROR_FILENAME_EXCED_RANGE: return ENOTDIR;
  case ERROR_ACCESS_DENIED:
  case ERROR_DELETE_PENDING:
  case ERROR_CANNOT_MAKE:
  case ERROR_PIPE_BUSY: return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return EEXIST;
  case ERROR_WRITE_PROTECT: return EROFS;
  case ERROR_SHARING_VIOLATION:
  case ERROR_USER_MAPPED_FILE: return EBUSY;
  case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
  case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
  case ERROR_FILE_TOO_LARGE: return ENOSPC;
  case ERROR_INVALID_HANDLE: return EBADF;
  case ERROR_NOT_READY: return kErrorNoMedium;
  case ERROR_CRC:
  case ERROR_SECTOR_NOT_FOUND:
  case ERROR_SEEK:
  case ERROR_WRONG_DISK: return kErrorBadMedium;
  case ERROR_BAD_UNIT:
  case ERROR_DEV_NOT_EXIST: return ENODEV;
  case ERROR_NOT_SUPPORTED:
  case ERROR_INVALID_FUNCTION: return ENOTSUP;
  default: return EIO;
  }
}

int Failed() {
  return ErrnoFor(::GetLastError());
}

HANDLE AsHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

FileHandle AsFile(HANDLE handle) {
  return static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(handle));
}

int Opened(HANDLE handle, FileHandle& file) {
  if (handle == INVALID_HANDLE_VALUE) {
    return Failed();
  }
  file = AsFile(handle);
  return 0;
}

// CreateFileW sharing everything. followLink false: a link at the name is ELOOP.
int OpenShared(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
               bool followLink, FileHandle& file) {
  if (!followLink) {
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  const HANDLE handle = ::CreateFileW(Utf16FileName(path).c_str(), access, kShareAll, nullptr,
                                      disposition, flags, nullptr);
  if (handle != INVALID_HANDLE_VALUE && !followLink) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) != 0 &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(handle);
      return ELOOP;
    }
  }
  return Opened(handle, file);
}

int SetEnd(FileHandle file, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return ::SetFileInformationByHandle(AsHandle(file), FileEndOfFileInfo, &end, sizeof end) != 0
             ? 0
             : Failed();
}

// Whether a call failed because another program holds its file without sharing it (a virus
// scanner, a backup): a rename over it or a removal cannot go through while it does.
bool IsHeld(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

// A removal is tried again for a second.
template <typename Call> bool RetriedWhileBusy(Call call) {
  for (int attempt = 1;; ++attempt) {
    if (call()) {
      return true;
    }
    const DWORD code = ::GetLastError();
    if (!IsHeld(code) || attempt == 20) {
      ::SetLastError(code);
      return false;
    }
    ::Sleep(50);
  }
}

// Renames with POSIX semantics (Windows 10 1607 and later, on NTFS): the new file takes the
// name even while others (sharing deletion) hold the old one open. False where the system or
// the volume cannot; MoveFileExW then does it the old way.
bool RenameWithPosixSemantics(const std::wstring& from, const std::wstring& to) {
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExistsAndPosixSemantics = 0x1 | 0x2;
  const DWORD length = ::GetFullPathNameW(to.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    return false;
  }
  std::wstring full(length, L'\0');
  full.resize(::GetFullPathNameW(to.c_str(), length, full.data(), nullptr));
  const HANDLE handle = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::size_t nameBytes = full.size() * sizeof(wchar_t);
  std::string buffer(sizeof(FILE_RENAME_INFO) + nameBytes, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags stand where the older structure has its ReplaceIfExists.
  std::memcpy(&rename->ReplaceIfExists, &kReplaceIfExistsAndPosixSemantics, sizeof(DWORD));
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, full.data(), nameBytes);
  const bool renamed = ::SetFileInformationByHandle(handle, kFileRenameInfoEx, rename,
                                                    static_cast<DWORD>(buffer.size())) != 0;
  ::CloseHandle(handle);
  return renamed;
}

class WindowsFileCalls final : public FileCalls {
public:
  int CreateNew(const std::string& path, FileHandle& file) override {
    return Opened(::CreateFileW(Utf16FileName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                  file);
  }

  int OpenExisting(const std::string& path, bool forWriting, bool followLink,
                   FileHandle& file) override {
    // Backup semantics open a folder too, as POSIX's open() does; Info tells it apart.
    return OpenShared(path, forWriting ? GENERIC_WRITE : GENERIC_READ, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | (forWriting ? 0 : FILE_FLAG_BACKUP_SEMANTICS),
                      followLink, file);
  }

  int Open(const std::string& path, const OpenRequest& request, FileHandle& file) override {
    // No backup semantics: a folder is refused. A file is cut after it is open, as O_TRUNC
    // does: CREATE_ALWAYS would also drop its attributes.
    const DWORD access =
        (request.forReading ? GENERIC_READ : 0) | (request.forWriting ? GENERIC_WRITE : 0);
    if (const int error = OpenShared(path, access, request.create ? OPEN_ALWAYS : OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, request.followLink, file);
        error != 0) {
      return error;
    }
    if (request.truncate) {
      if (const int error = SetEnd(file, 0); error != 0) {
        ::CloseHandle(AsHandle(file));
        file = kNoFile;
        return error;
      }
    }
    return 0;
  }

  bool OpenFoundHeld(int error) override { return error == EBUSY || error == EWOULDBLOCK; }

  int Info(FileHandle file, FileInfo& info) override {
    const HANDLE handle = AsHandle(file);
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
      // A console, a pipe or a device has no such information: no file on a disk.
      if (::GetFileType(handle) != FILE_TYPE_DISK && ::GetFileType(handle) != FILE_TYPE_UNKNOWN) {
        info = FileInfo{};
        return 0;
      }
      return Failed();
    }
    FILE_STANDARD_INFO standard{};
    const bool pending =
        ::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0 &&
        standard.DeletePending;
    const DWORD attributes = information.dwFileAttributes;
    info.kind = ::GetFileType(handle) != FILE_TYPE_DISK            ? FileKind::Other
                : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::Link
                : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0     ? FileKind::Directory
                                                                   : FileKind::Regular;
    info.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    info.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    info.group = -1;
    info.device = information.dwVolumeSerialNumber;
    info.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    info.links = pending ? 0 : information.nNumberOfLinks;
    return 0;
  }

  int InfoOfName(const std::string& path, FileInfo& info) override {
    // The name itself, not what a link there leads to; no access asked for.
    const HANDLE handle =
        ::CreateFileW(Utf16FileName(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Failed();
    }
    const int error = Info(AsFile(handle), info);
    ::CloseHandle(handle);
    return error;
  }

  int InfoOfTarget(const std::string& path, FileInfo& info) override {
    // What a link leads to; no access asked for, so a folder and a held file answer too.
    const HANDLE handle = ::CreateFileW(Utf16FileName(path).c_str(), 0, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Failed();
    }
    const int error = Info(AsFile(handle), info);
    ::CloseHandle(handle);
    return error;
  }

  int ReadLink(const std::string& path, std::string& target) override {
    // Where a link leads, as Windows resolves it.
    const HANDLE handle = ::CreateFileW(Utf16FileName(path).c_str(), 0, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Failed();
    }
    wchar_t resolved[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(handle, resolved, 32768, FILE_NAME_NORMALIZED);
    ::CloseHandle(handle);
    if (length == 0 || length >= 32768) {
      return EINVAL;
    }
    target = Utf8(std::wstring_view(resolved, length));
    return 0;
  }

  int Read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(size < 0x40000000 ? size : 0x40000000);
    if (::ReadFile(AsHandle(file), buffer, wanted, &read, nullptr) == 0) {
      got = 0;
      return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : Failed();
    }
    got = read;
    return 0;
  }

  int Write(FileHandle file, std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD wanted =
          static_cast<DWORD>(bytes.size() < 0x40000000 ? bytes.size() : 0x40000000);
      if (::WriteFile(AsHandle(file), bytes.data(), wanted, &put, nullptr) == 0) {
        return Failed();
      }
      if (put == 0) {
        return ENOSPC;
      }
      bytes.remove_prefix(put);
    }
    return 0;
  }

  int WriteSome(FileHandle file, std::string_view bytes, std::size_t& put) override {
    DWORD wrote = 0;
    const DWORD wanted = static_cast<DWORD>(bytes.size() < 0x40000000 ? bytes.size() : 0x40000000);
    const bool done = ::WriteFile(AsHandle(file), bytes.data(), wanted, &wrote, nullptr) != 0;
    put = wrote;
    return done ? 0 : Failed();
  }

  int Seek(FileHandle file, std::int64_t offset, std::int64_t& at) override {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    LARGE_INTEGER moved{};
    if (::SetFilePointerEx(AsHandle(file), to, &moved, FILE_BEGIN) == 0) {
      return Failed();
    }
    at = moved.QuadPart;
    return 0;
  }

  int SetLength(FileHandle file, std::int64_t length) override { return SetEnd(file, length); }

  int Sync(FileHandle file) override {
    return ::FlushFileBuffers(AsHandle(file)) != 0 ? 0 : Failed();
  }

  int SetModeAndGroup(FileHandle /*file*/, unsigned /*mode*/, std::int64_t /*group*/) override {
    return 0; // a new file takes its folder's permissions, as the old one did
  }

  int Lock(FileHandle file) override {
    // Far past any end of file, where it bars no read or write of the file.
    OVERLAPPED place{};
    place.OffsetHigh = 0x7FFFFFFF;
    if (::LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &place) != 0) {
      return 0;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : Failed();
  }

  int Close(FileHandle file) override { return ::CloseHandle(AsHandle(file)) != 0 ? 0 : Failed(); }

  int Rename(const std::string& from, const std::string& to, bool replace) override {
    const std::wstring source = Utf16FileName(from);
    const std::wstring target = Utf16FileName(to);
    if (!replace) {
      return ::MoveFileExW(source.c_str(), target.c_str(), 0) != 0 ? 0 : Failed();
    }
    // One step on the volume, over the old file: never a moment without either. A target
    // that another program holds is waited for by the safe writes (host/HeldFiles.h).
    if (RenameWithPosixSemantics(source, target) ||
        ::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    return Failed();
  }

  bool RenameFoundHeld(int error) override {
    // A sharing violation, or (where the rename is not done with POSIX semantics) a file that
    // others have open at all, sharing deletion or not.
    return error == EBUSY || error == EACCES || error == EWOULDBLOCK;
  }

  int Remove(const std::string& path) override {
    const std::wstring wide = Utf16FileName(path);
    return RetriedWhileBusy([&] { return ::DeleteFileW(wide.c_str()) != 0; }) ? 0 : Failed();
  }

  int MakeDirectory(const std::string& path) override {
    return ::CreateDirectoryW(Utf16FileName(path).c_str(), nullptr) != 0 ? 0 : Failed();
  }

  int SyncDirectory(const std::string& /*path*/) override {
    return 0; // a rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns
  }

  int List(const std::string& directory, std::vector<std::string>& names) override {
    WIN32_FIND_DATAW entry{};
    const HANDLE listing =
        ::FindFirstFileExW(Utf16FileName(directory + "\\*").c_str(), FindExInfoBasic, &entry,
                           FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) {
      return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : Failed();
    }
    names.clear();
    do {
      const std::string name = Utf8(entry.cFileName);
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    } while (::FindNextFileW(listing, &entry) != 0);
    ::FindClose(listing);
    return 0;
  }

  bool ProcessRuns(long process) override {
    const HANDLE handle =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) {
      return ::GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    }
    DWORD code = 0;
    const bool runs = ::GetExitCodeProcess(handle, &code) == 0 || code == STILL_ACTIVE;
    ::CloseHandle(handle);
    return runs;
  }

  long ProcessId() override { return static_cast<long>(::GetCurrentProcessId()); }
};

} // namespace

FileCalls& HostFileCalls() {
  static WindowsFileCalls calls;
  return calls;
}

std::string ErrorText(int error) {
  switch (error) {
  case kErrorNoMedium: return "No medium found";
  case kErrorBadMedium: return "The medium cannot be read";
  default: return std::strerror(error);
  }
}

} // namespace gh
