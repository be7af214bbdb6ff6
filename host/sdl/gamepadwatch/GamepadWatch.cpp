// SPDX-License-Identifier: MIT
#include "host/sdl/gamepadwatch/GamepadWatch.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "host/SafeFiles.h"

namespace gh {
namespace {

// The buttons of joysticks (BTN_JOYSTICK, 0x120) up to the last of game controllers'
// (BTN_THUMBR, 0x13e), and those of wheels (BTN_WHEEL 0x150 to BTN_GEAR_UP 0x151).
constexpr int kFirstJoystickButton = 0x120;
constexpr int kLastGamepadButton = 0x13e;
constexpr int kFirstWheelButton = 0x150;
constexpr int kLastWheelButton = 0x151;
constexpr int kBitsPerWord = static_cast<int>(sizeof(long) * CHAR_BIT);
constexpr std::size_t kLongestCapabilities = 4096;

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// One word of the bitmap, its hexadecimal digits as written (0 where they are no number).
unsigned long WordValue(std::string_view word) {
  unsigned long value = 0;
  std::from_chars(word.data(), word.data() + word.size(), value, 16);
  return value;
}

} // namespace

bool HasControllerButtons(std::string_view keyCapabilities) {
  std::vector<unsigned long> words; // the lowest first
  for (std::size_t at = keyCapabilities.size(); at > 0;) {
    std::size_t end = at;
    while (end > 0 && !IsHexDigit(keyCapabilities[end - 1])) {
      --end;
    }
    std::size_t begin = end;
    while (begin > 0 && IsHexDigit(keyCapabilities[begin - 1])) {
      --begin;
    }
    if (begin < end) {
      words.push_back(WordValue(keyCapabilities.substr(begin, end - begin)));
    }
    at = begin;
  }
  auto has = [&](int button) {
    const auto word = static_cast<std::size_t>(button / kBitsPerWord);
    return word < words.size() && (words[word] >> (button % kBitsPerWord) & 1) != 0;
  };
  for (int button = kFirstJoystickButton; button <= kLastGamepadButton; ++button) {
    if (has(button)) {
      return true;
    }
  }
  return has(kFirstWheelButton) || has(kLastWheelButton);
}

bool ControllerPluggedIn(const InputDevicePlaces& places) {
  std::error_code error;
  std::filesystem::directory_iterator entries(places.descriptions, error);
  for (; !error && entries != std::filesystem::directory_iterator{}; entries.increment(error)) {
    if (!entries->path().filename().string().starts_with("event")) {
      continue;
    }
    const FileReading keys = ReadFileSafely(
        (entries->path() / "device" / "capabilities" / "key").string(), kLongestCapabilities);
    if (keys.outcome == FileReading::Outcome::Read && HasControllerButtons(keys.bytes)) {
      return true;
    }
  }
  return false;
}

#if defined(__linux__)

GamepadWatch::GamepadWatch(InputDevicePlaces places) : places_(std::move(places)) {
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // A device node is made when it is plugged in and given its permissions a moment later.
  if (watch_ >= 0 && ::inotify_add_watch(watch_, places_.devices.c_str(),
                                         IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
    ::close(watch_);
    watch_ = -1;
  }
}

GamepadWatch::~GamepadWatch() {
  if (watch_ >= 0) {
    ::close(watch_);
  }
}

bool GamepadWatch::ControllerCame() {
  bool changed = !looked_;
  looked_ = true;
  if (watch_ >= 0) {
    alignas(inotify_event) char events[4096];
    ssize_t got = 0;
    while ((got = ::read(watch_, events, sizeof events)) > 0 || (got < 0 && errno == EINTR)) {
      changed = changed || got > 0;
    }
  }
  return changed && ControllerPluggedIn(places_);
}

#else

// Elsewhere there is no device folder to watch: controller support starts at once.
GamepadWatch::GamepadWatch(InputDevicePlaces places) : places_(std::move(places)) {}

GamepadWatch::~GamepadWatch() = default;

bool GamepadWatch::ControllerCame() {
  const bool first = !looked_;
  looked_ = true;
  return first;
}

#endif

} // namespace gh
