// libpng opened at the first screenshot (dlopen), for the program that does not load it at start.
// SPDX-License-Identifier: MIT
#include "host/sdl/png/PngCalls.h"

#include <dlfcn.h>

namespace gh {
namespace {

// The second macro lets the argument expand before # quotes it; with one level the file name would
// hold the macro's own name. If both numbers were 16, the result would be "libpng16.so.16".
#define GH_STRING(x) GH_STRING_OF(x)
#define GH_STRING_OF(x) #x
constexpr const char* kPngLibrary =
    "libpng" GH_STRING(PNG_LIBPNG_VER_DLLNUM) ".so." GH_STRING(PNG_LIBPNG_VER_SONUM);

} // namespace

const PngCalls* OpenPng(std::string& failure) {
  struct Opened {
    PngCalls calls;
    std::string failure;
  };
  // Runs once, at the first call, and its outcome is kept: after a failure later calls get the
  // same message without another dlopen. The library is never closed, so the pointers stay valid.
  static const Opened opened = [] {
    Opened result;
    void* library = dlopen(kPngLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      result.failure = dlerror();
      return result;
    }
    result.calls.writeToMemory = reinterpret_cast<decltype(&png_image_write_to_memory)>(
        dlsym(library, "png_image_write_to_memory"));
    result.calls.free =
        reinterpret_cast<decltype(&png_image_free)>(dlsym(library, "png_image_free"));
    if (result.calls.writeToMemory == nullptr || result.calls.free == nullptr) {
      result.failure = std::string(kPngLibrary) + ": not the libpng this program was built for";
    }
    return result;
  }();
  if (!opened.failure.empty()) {
    failure = opened.failure;
    return nullptr;
  }
  return &opened.calls;
}

} // namespace gh
