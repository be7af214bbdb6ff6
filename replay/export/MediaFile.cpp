// The media files' loader: FFmpeg and giflib sit in a module of their own (media/Encoders.cpp),
// opened at the first video or GIF an export makes, so that no other start loads them.
#include "replay/export/MediaFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef GH_MEDIA_FROM_BINARY
#define GH_MEDIA_FROM_BINARY "."
#endif

namespace gh {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "glimmerhunter-media.so";
constexpr const char* kEntryName = "gh_open_media_file";

using OpenEntry = MediaFile* (*)(int format, int width, int height, std::string* failure);

// Where the module may be: named by GLIMMERHUNTER_MEDIA_MODULE, beside the program (the build
// tree), or where the install puts it, relative to the program's folder.
std::vector<fs::path> ModulePlaces() {
  std::vector<fs::path> places;
  if (const char* named = std::getenv("GLIMMERHUNTER_MEDIA_MODULE"); named && *named) {
    places.emplace_back(named);
  }
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    places.push_back(program.parent_path() / kModuleName);
    places.push_back(
        (program.parent_path() / GH_MEDIA_FROM_BINARY / kModuleName).lexically_normal());
  }
  return places;
}

// The module's entry, looked for once; none with the reason where no module opens.
OpenEntry FindEntry(std::string& failure) {
  static std::string reason;
  static const OpenEntry entry = []() -> OpenEntry {
    std::string looked;
    for (const fs::path& place : ModulePlaces()) {
      looked += (looked.empty() ? "" : ", ") + place.string();
      if (void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto* found = reinterpret_cast<OpenEntry>(dlsym(module, kEntryName))) {
          return found; // kept open: its files outlive the call
        }
        reason = place.string() + " is no media module of this program";
        dlclose(module);
        return nullptr;
      }
      if (std::error_code error; fs::exists(place, error)) {
        const char* why = dlerror();
        reason = "cannot load " + place.string() + ": " + (why ? why : "unknown error");
        return nullptr;
      }
    }
    reason = std::string("the media module ") + kModuleName + " was not found (looked in " +
             looked + ")";
    return nullptr;
  }();
  if (!entry) {
    failure = reason;
  }
  return entry;
}

} // namespace

std::unique_ptr<MediaFile> OpenMediaFile(ExportFormat format, int width, int height,
                                         std::string& failure) {
  std::string why;
  const OpenEntry entry = FindEntry(why);
  if (!entry) {
    failure = "exporting to " + FormatName(format) + " needs FFmpeg's libraries: " + why;
    return nullptr;
  }
  return std::unique_ptr<MediaFile>(entry(static_cast<int>(format), width, height, &failure));
}

} // namespace gh
