// The standard streams on Windows, in place of DiagnosticStreams.cpp: where they lead and
// writing them; the failure window is SDL's message box.
// SPDX-License-Identifier: MIT
#include "host/sdl/Diagnostics.h"

#include <io.h>

#include "host/WindowsText.h" // <windows.h>, as the Windows sources take it

namespace gh {

StreamEnd EndOf(int fd) {
  // A program started from the desktop has no standard streams; NUL is a character device
  // that is no console.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    return StreamEnd::Nowhere;
  }
  switch (::GetFileType(handle)) {
  case FILE_TYPE_DISK:
  case FILE_TYPE_PIPE: return StreamEnd::FileOrPipe;
  case FILE_TYPE_CHAR: {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0 ? StreamEnd::Terminal : StreamEnd::Nowhere;
  }
  default: return StreamEnd::Nowhere;
  }
}

void WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (written <= 0) {
      return; // the stream is gone; there is nobody left to tell
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool ShowFailureWindow(std::string_view /*message*/, const SdlIcon& /*icon*/) {
  return false; // SDL's message box, Windows' own
}

// Windows' sound and display libraries print nothing on standard error: nothing to filter.
StandardErrorFilter::StandardErrorFilter() = default;
StandardErrorFilter::~StandardErrorFilter() = default;

} // namespace gh
