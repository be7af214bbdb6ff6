// The session bus SDL may use on a POSIX desktop: the running one, or none.
// SPDX-License-Identifier: MIT
#include "host/sdl/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace gh {
namespace {

// A bus address that libdbus takes and connects to nothing, without launching anything.
constexpr const char* kNoBus = "disabled:";

// A path as a D-Bus address value: the bytes outside its plain set as %XX.
std::string AddressValue(const std::string& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string value;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '/' ||
                       c == '.' || c == '\\' || c == '*';
    if (plain) {
      value += c;
    } else {
      value += '%';
      value += kHex[byte >> 4];
      value += kHex[byte & 0xF];
    }
  }
  return value;
}

} // namespace

void KeepToTheRunningSessionBus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
    return;
  }
  std::string address = kNoBus;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    const std::string bus = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid()) {
      address = "unix:path=" + AddressValue(bus);
    }
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

} // namespace gh
