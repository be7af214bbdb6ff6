// Standard streams and failure reports on Windows, in place of Diagnostics.cpp.
#include "host/sdl/Diagnostics.h"

#include <cstdio>
#include <string>

#include <SDL.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace gh {
namespace {

constexpr std::string_view kPrefix = "glimmerhunter: ";

} // namespace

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

void Diagnose(std::string_view message) {
  std::string line(kPrefix);
  line += message;
  line += '\n';
  std::fflush(stderr);
  WriteWhole(2, line);
}

void ReportFailure(std::string_view message, const SdlIcon& /*icon*/) {
  Diagnose(message);
  if (EndOf(2) == StreamEnd::Nowhere) {
    const std::string text(message);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Glimmerhunter", text.c_str(), nullptr);
  }
}

// Windows' sound and display libraries print nothing on standard error: nothing to filter.
StandardErrorFilter::StandardErrorFilter() = default;
StandardErrorFilter::~StandardErrorFilter() = default;

bool StandardErrorFilter::IsNoise(std::string_view line) {
  return line.starts_with("ALSA lib ") || line.starts_with("couldn't open play stream: ") ||
         line.starts_with("error: XDG_RUNTIME_DIR is invalid or not set in the environment.");
}

std::string StandardErrorFilter::WithoutNoise(std::string_view text) {
  std::string kept;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line =
        text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    if (!IsNoise(line)) {
      kept += line;
    }
    text.remove_prefix(line.size());
  }
  return kept;
}

} // namespace gh
