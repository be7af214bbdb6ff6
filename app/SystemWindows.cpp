// The system's side of the start-up on Windows, in place of System.cpp.
#include "app/System.h"

#include "host/WindowsText.h"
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

} // namespace gh
