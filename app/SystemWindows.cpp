// The system's side of the start-up on Windows, in place of System.cpp.
// SPDX-License-Identifier: MIT
#include "app/System.h"

#include <tuple>

#include "host/WindowsText.h"
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace gh {

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  // The C library's argv is in the ANSI code page, which cannot hold every name; Windows'
  // own command line is UTF-16.
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words != nullptr && i < count; ++i) {
    arguments.push_back(Utf8(words[i]));
  }
  ::LocalFree(words);
  return arguments;
}

std::filesystem::path ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

namespace {

// Whether a standard stream's descriptor leads anywhere (a console, a file, a pipe).
bool Leads(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void UseParentConsole() {
  const bool output = Leads(1), error = Leads(2);
  if ((output && error) || !::AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;
  }
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    return;
  }
  // The descriptors take the console; the C library's FILE streams of a program started
  // without streams cannot be opened again, so the program writes these through the
  // descriptors (WriteWhole).
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
  if (fd < 0) {
    ::CloseHandle(console);
    return;
  }
  for (const auto& [stream, standard, leads] :
       {std::tuple{1, STD_OUTPUT_HANDLE, output}, std::tuple{2, STD_ERROR_HANDLE, error}}) {
    if (!leads && ::_dup2(fd, stream) == 0) {
      ::SetStdHandle(standard, reinterpret_cast<HANDLE>(::_get_osfhandle(stream)));
    }
  }
  if (fd != 1 && fd != 2) {
    ::_close(fd);
  }
}

} // namespace gh
