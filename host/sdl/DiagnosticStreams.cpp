// The standard streams on a POSIX system: where they lead, writing them, and standard error
// caught for the filter; the failure window is the program's own.
// SPDX-License-Identifier: MIT
#include "host/sdl/Diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/sdl/MessageWindow.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gh {
namespace {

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

bool ShowFailureWindow(std::string_view message, const SdlIcon& icon) {
  return ShowMessageWindow("Glimmerhunter", message, icon);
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

} // namespace gh
