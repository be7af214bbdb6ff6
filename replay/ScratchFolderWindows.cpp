// The replays' scratch folder on Windows, in place of ScratchFolder.cpp.
// SPDX-License-Identifier: MIT
#include "replay/ScratchFolder.h"

#include <random>

#include "host/WindowsText.h"

namespace gh {
namespace fs = std::filesystem;
namespace {

// Makes a new folder under the temporary one by trying random names until one can be created, and
// words a failure from the thread's last Windows error code.
std::string WindowsMessage(DWORD code) {
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text != nullptr ? Utf8(text) : "error " + std::to_string(code);
  ::LocalFree(text);
  // System messages end in a full stop and line break: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

// Call it straight after the failed call, before another Windows call replaces the last error.
std::string Failure(const std::string& what, const fs::path& path) {
  return what + path.string() + ": " + WindowsMessage(::GetLastError());
}

} // namespace

bool MakeScratchFolder(const std::string& stem, fs::path& made, std::string& failure) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  std::mt19937 random{std::random_device{}() ^ ::GetCurrentProcessId()};
  for (int attempt = 0; attempt < 100 && !error; ++attempt) {
    const fs::path candidate = base / (stem + "-" + std::to_string(random() % 1000000000));
    // Creating is also the test that the name is free: it fails on an existing folder, so `made`
    // is one that ScratchFolder may remove.
    if (::CreateDirectoryW(candidate.c_str(), nullptr) != 0) {
      made = candidate;
      return true;
    }
    // Only a taken name is worth another number; other errors end the loop at once.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  failure = Failure("cannot make a folder to replay in under ", base);
  return false;
}

} // namespace gh
