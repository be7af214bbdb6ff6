// The game folder's lock on Windows, in place of the flock() in GameFolder.cpp: a named
// mutex of the session, named after the folder's identity on its volume (not its path, which
// has many spellings: case, short names, links). It goes with the process, leaving no file.
#include <cstdio>

#include "app/GameFolder.h"
#include "app/WindowsText.h"

namespace gh {
namespace fs = std::filesystem;

namespace {

HANDLE AsHandle(int held) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(held));
}

std::string WindowsMessage(DWORD code) {
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text != nullptr ? Utf8(text) : "error " + std::to_string(code);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

} // namespace

GameFolderLock::~GameFolderLock() {
  if (fd_ >= 0) {
    ::CloseHandle(AsHandle(fd_));
  }
}

GameFolderLock::Outcome GameFolderLock::Take(const fs::path& directory, std::string& failure) {
  const HANDLE folder =
      ::CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION identity{};
  const bool known =
      folder != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(folder, &identity) != 0;
  const DWORD code = ::GetLastError();
  if (folder != INVALID_HANDLE_VALUE) {
    ::CloseHandle(folder);
  }
  if (!known) {
    failure = "cannot open the game folder " + directory.string() + ": " + WindowsMessage(code);
    return Outcome::Failed;
  }
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"Local\\Glimmerhunter-%08lx-%08lx%08lx",
                identity.dwVolumeSerialNumber, identity.nFileIndexHigh, identity.nFileIndexLow);
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    return Outcome::Held; // no lock to be had: play unguarded, as where flock() is missing
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    failure = "the game is already running in " + directory.string();
    return Outcome::Busy;
  }
  // Windows' handles fit in 32 bits, so that 32- and 64-bit processes can share them.
  fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(mutex));
  return Outcome::Held;
}

} // namespace gh
