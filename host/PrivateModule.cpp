// Finding and opening the program's own modules with the dynamic loader.
// SPDX-License-Identifier: MIT
#include "host/PrivateModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef GH_MODULES_FROM_BINARY
// Joined to the program's own folder: with "../lib", a program in /opt/x/bin looks in /opt/x/lib.
// With "." the last two places are the same path.
#define GH_MODULES_FROM_BINARY "."
#endif

namespace gh {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ModulePlaces(const char* name, const char* variable) {
  std::vector<fs::path> places;
  // The value is the module file's own path, since name is not appended; an empty value counts as
  // unset.
  if (const char* named = std::getenv(variable); named && *named) {
    places.emplace_back(named);
  }
  // With the error code a failed read does not throw; only the variable's place, if any, is then
  // left.
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    places.push_back(program.parent_path() / name);
    places.push_back((program.parent_path() / GH_MODULES_FROM_BINARY / name).lexically_normal());
  }
  return places;
}

} // namespace

void* FindModuleEntry(const char* name, const char* variable, const char* entry,
                      std::string& failure) {
  std::string looked;
  for (const fs::path& place : ModulePlaces(name, variable)) {
    looked += (looked.empty() ? "" : ", ") + place.string();
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    if (void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (void* found = dlsym(module, entry)) {
        return found; // kept open: what it makes outlives the call
      }
      // A module without the entry ends the search; later places are not tried.
      failure = place.string() + " is no module of this program";
      dlclose(module);
      return nullptr;
    }
    // A file that is there but does not load also stops the search, so the loader's reason is
    // reported; only an absent one passes to the next place.
    if (std::error_code error; fs::exists(place, error)) {
      const char* why = dlerror();
      failure = "cannot load " + place.string() + ": " + (why ? why : "unknown error");
      return nullptr;
    }
  }
  failure = std::string(name) + " was not found (looked in " + looked + ")";
  return nullptr;
}

} // namespace gh
