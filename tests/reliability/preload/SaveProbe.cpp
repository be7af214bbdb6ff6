// Loaded into the real program (LD_PRELOAD) by the kill test. It types a scripted set of keys
// into the SDL window, which under the dummy video driver has no keyboard of its own, and
// reports every file call on the best-score file and its temporary files with one byte on a
// pipe, pausing after each, so that the test can kill the program between any two of them.
//
// GH_PROBE_KEYS      "<seconds> <what>;..." from the first event poll on, or with "@" before
//                    the seconds from the first call on the best-score file (the read at game
//                    over; calls before the first event poll do not count): "t<code>" types a
//                    character, "k<SDL scancode>" presses a key, "q" closes the window.
// GH_PROBE_FD        the pipe's write end.
// GH_PROBE_PAUSE_MS  the pause after each reported call.
// GH_PROBE_LOCKS     "none": every flock fails with ENOLCK, as on a file system without
//                    locks; "nfs": a flock on a file open only for reading fails with EBADF,
//                    as NFS's locks do.
// SPDX-License-Identifier: MIT
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kWatched = "Score.Dat";
constexpr int kMaxFd = 4096;
bool watchedFd[kMaxFd];

template <typename Function> Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : std::atoi(value);
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double firstWatchedCall = -1.0;

void Report() {
  if (firstWatchedCall < 0.0) {
    firstWatchedCall = Now();
  }
  static const int fd = EnvNumber("GH_PROBE_FD", -1);
  static const int pauseMs = EnvNumber("GH_PROBE_PAUSE_MS", 0);
  if (fd < 0) {
    return;
  }
  static auto realWrite = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const char byte = '.';
  realWrite(fd, &byte, 1);
  const timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// The program reads its data files once before its window is polled (for the replay of the
// games to come); the game's own calls come after that.
bool pollSeen = false;

bool Watched(const char* path) {
  return pollSeen && path != nullptr && std::strstr(path, kWatched) != nullptr;
}
bool Watched(int fd) {
  return fd >= 0 && fd < kMaxFd && watchedFd[fd];
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  const int fd = real(path, flags, mode);
  if (Watched(path)) {
    if (fd >= 0 && fd < kMaxFd) {
      watchedFd[fd] = true;
    }
    Report();
  }
  return fd;
}

ssize_t write(int fd, const void* bytes, size_t size) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t written = real(fd, bytes, size);
  if (Watched(fd)) {
    Report();
  }
  return written;
}

int fsync(int fd) {
  static auto real = Real<int (*)(int)>("fsync");
  const int status = real(fd);
  if (Watched(fd)) {
    Report();
  }
  return status;
}

int ftruncate(int fd, off_t length) {
  static auto real = Real<int (*)(int, off_t)>("ftruncate");
  const int status = real(fd, length);
  if (Watched(fd)) {
    Report();
  }
  return status;
}

int flock(int fd, int operation) {
  static auto real = Real<int (*)(int, int)>("flock");
  static const char* locks = std::getenv("GH_PROBE_LOCKS");
  int status;
  if (locks != nullptr && std::strcmp(locks, "none") == 0) {
    errno = ENOLCK;
    status = -1;
  } else if (locks != nullptr && std::strcmp(locks, "nfs") == 0 &&
             (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    status = -1;
  } else {
    status = real(fd, operation);
  }
  if (Watched(fd)) {
    Report();
  }
  return status;
}

int close(int fd) {
  static auto real = Real<int (*)(int)>("close");
  const bool watched = Watched(fd);
  if (watched) {
    watchedFd[fd] = false;
  }
  const int status = real(fd);
  if (watched) {
    Report();
  }
  return status;
}

int rename(const char* from, const char* to) {
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  const int status = real(from, to);
  if (Watched(from) || Watched(to)) {
    Report();
  }
  return status;
}

int unlink(const char* path) {
  static auto real = Real<int (*)(const char*)>("unlink");
  const int status = real(path);
  if (Watched(path)) {
    Report();
  }
  return status;
}

int SDL_PollEvent(SDL_Event* event) {
  static auto real = Real<int (*)(SDL_Event*)>("SDL_PollEvent");
  static const char* script = std::getenv("GH_PROBE_KEYS");
  static const double start = Now();
  pollSeen = true;
  if (script != nullptr && *script != '\0' && event != nullptr) {
    const bool afterGameOver = *script == '@';
    const char* time = afterGameOver ? script + 1 : script;
    const double from = afterGameOver ? firstWatchedCall : start;
    char* end = nullptr;
    const double at = std::strtod(time, &end);
    if (end != time && from >= 0.0 && Now() - from >= at) {
      while (*end == ' ') {
        ++end;
      }
      const char what = *end++;
      const long value = std::strtol(end, &end, 10);
      script = std::strchr(end, ';') != nullptr ? std::strchr(end, ';') + 1 : "";
      std::memset(event, 0, sizeof *event);
      if (what == 't') {
        event->type = SDL_TEXTINPUT;
        event->text.text[0] = static_cast<char>(value);
      } else if (what == 'k') {
        event->type = SDL_KEYDOWN;
        event->key.state = SDL_PRESSED;
        event->key.keysym.scancode = static_cast<SDL_Scancode>(value);
      } else {
        event->type = SDL_QUIT;
      }
      return 1;
    }
  }
  return real(event);
}

} // extern "C"
