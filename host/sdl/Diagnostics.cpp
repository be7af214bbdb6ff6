#include "host/sdl/Diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <SDL.h>

#include "host/sdl/MessageWindow.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gh {
namespace {

constexpr std::string_view kPrefix = "glimmerhunter: ";

bool IsDevNull(const struct stat& status) {
  struct stat null {};
  return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null) == 0 &&
         status.st_rdev == null.st_rdev;
}

} // namespace

StreamEnd EndOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISSOCK(status.st_mode) || IsDevNull(status)) {
    return StreamEnd::Nowhere;
  }
  return ::isatty(fd) != 0 ? StreamEnd::Terminal : StreamEnd::FileOrPipe;
}

void WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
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

void ReportFailure(std::string_view message, const SdlIcon& icon) {
  Diagnose(message);
  if (EndOf(2) == StreamEnd::Nowhere && !ShowMessageWindow("Glimmerhunter", message, icon)) {
    // SDL's own message box needs no SDL_Init; where no display can be reached it shows
    // nothing either, and the line above is all there is.
    const std::string text(message);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Glimmerhunter", text.c_str(), nullptr);
  }
}

StandardErrorFilter::StandardErrorFilter() {
  std::fflush(stderr);
  caught_ = ::memfd_create("glimmerhunter-stderr", MFD_CLOEXEC);
  if (caught_ < 0) {
    return;
  }
  saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || ::dup2(caught_, 2) < 0) {
    if (saved_ >= 0) {
      ::close(saved_);
      saved_ = -1;
    }
    ::close(caught_);
    caught_ = -1;
  }
}

StandardErrorFilter::~StandardErrorFilter() {
  if (caught_ < 0) {
    return;
  }
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  ::lseek(caught_, 0, SEEK_SET);
  while ((got = ::read(caught_, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(caught_);
  WriteWhole(2, WithoutNoise(text));
}

bool StandardErrorFilter::IsNoise(std::string_view line) {
  // ALSA's search for a card; sndio's for its server; Wayland's client library where no
  // Wayland session runs (SDL then tries X11).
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
