// The SDL and Xlib functions the window host calls, each a stand-in that finds the library's
// own at its first call: the program loads SDL only when it opens a window or a message.
// SPDX-License-Identifier: MIT
#include "host/sdl/SdlLibrary.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(GH_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace gh {
namespace {

constexpr const char* kSdl = "libSDL2-2.0.so.0";
constexpr const char* kXlib = "libX11.so.6";

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

Loaded Load(const char* library) {
  Loaded loaded;
  loaded.handle = ::dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  if (loaded.handle == nullptr) {
    const char* error = ::dlerror();
    loaded.error = error != nullptr ? error : "not found";
  }
  return loaded;
}

// Each library opened once, at the first call that needs it.
const Loaded& Opened(const char* library) {
  static const Loaded sdl = Load(kSdl);
  if (library == kSdl) {
    return sdl;
  }
  static const Loaded xlib = Load(kXlib);
  return xlib;
}

// The function of that name as a program linked with the library would call it: the first in
// the process's search order (a library preloaded before it, a test's probe, stands in for
// it), else the library's own; never the stand-in itself. Only a host that found SDL there
// calls one, so one missing is a library too old for the program: said, and the program ends.
void* Find(const char* library, const char* name, const void* standIn) {
  void* handle = Opened(library).handle;
  void* function = handle != nullptr ? ::dlsym(RTLD_DEFAULT, name) : nullptr;
  if (function == nullptr || function == standIn) {
    function = handle != nullptr ? ::dlsym(handle, name) : nullptr;
  }
  if (function == nullptr) {
    std::fprintf(stderr, "glimmerhunter: %s has no %s\n", library, name);
    std::abort();
  }
  return function;
}

template <typename F> struct Signature;
template <typename R, typename... A> struct Signature<R(A...)> {
  using Result = R;
  template <std::size_t i> using Parameter = std::tuple_element_t<i, std::tuple<A...>>;
};

} // namespace

bool SdlAvailable(std::string& failure) {
  const Loaded& sdl = Opened(kSdl);
  if (sdl.handle == nullptr) {
    failure = "cannot load SDL (" + sdl.error + ")";
  }
  return sdl.handle != nullptr;
}

} // namespace gh

// Each stand-in has the declaration's own result and parameters (the compiler holds it to the
// header's), and calls the library's function with them.
#define GH_RESULT(name) ::gh::Signature<decltype(::name)>::Result
#define GH_PARAMETER(name, i) ::gh::Signature<decltype(::name)>::Parameter<i> a##i
#define GH_PARAMETERS_0(name)
#define GH_PARAMETERS_1(name) GH_PARAMETER(name, 0)
#define GH_PARAMETERS_2(name) GH_PARAMETERS_1(name), GH_PARAMETER(name, 1)
#define GH_PARAMETERS_3(name) GH_PARAMETERS_2(name), GH_PARAMETER(name, 2)
#define GH_PARAMETERS_4(name) GH_PARAMETERS_3(name), GH_PARAMETER(name, 3)
#define GH_PARAMETERS_5(name) GH_PARAMETERS_4(name), GH_PARAMETER(name, 4)
#define GH_PARAMETERS_6(name) GH_PARAMETERS_5(name), GH_PARAMETER(name, 5)
#define GH_PARAMETERS_7(name) GH_PARAMETERS_6(name), GH_PARAMETER(name, 6)
#define GH_PARAMETERS_8(name) GH_PARAMETERS_7(name), GH_PARAMETER(name, 7)
#define GH_PARAMETERS_9(name) GH_PARAMETERS_8(name), GH_PARAMETER(name, 8)
#define GH_PARAMETERS_10(name) GH_PARAMETERS_9(name), GH_PARAMETER(name, 9)
#define GH_ARGUMENTS_0
#define GH_ARGUMENTS_1 a0
#define GH_ARGUMENTS_2 GH_ARGUMENTS_1, a1
#define GH_ARGUMENTS_3 GH_ARGUMENTS_2, a2
#define GH_ARGUMENTS_4 GH_ARGUMENTS_3, a3
#define GH_ARGUMENTS_5 GH_ARGUMENTS_4, a4
#define GH_ARGUMENTS_6 GH_ARGUMENTS_5, a5
#define GH_ARGUMENTS_7 GH_ARGUMENTS_6, a6
#define GH_ARGUMENTS_8 GH_ARGUMENTS_7, a7
#define GH_ARGUMENTS_9 GH_ARGUMENTS_8, a8
#define GH_ARGUMENTS_10 GH_ARGUMENTS_9, a9
#define GH_FOUND_LATE(library, count, name)                                                        \
  extern "C" GH_RESULT(name) name(GH_PARAMETERS_##count(name)) {                                   \
    static const auto own = reinterpret_cast<decltype(&::name)>(                                   \
        ::gh::Find(library, #name, reinterpret_cast<const void*>(&::name)));                       \
    return own(GH_ARGUMENTS_##count);                                                              \
  }

// One line each, as debian/rules reads them to name the packages the program needs.
using gh::kSdl;
GH_FOUND_LATE(kSdl, 1, SDL_CloseAudioDevice)
GH_FOUND_LATE(kSdl, 3, SDL_ConvertSurface)
GH_FOUND_LATE(kSdl, 5, SDL_CreateRGBSurfaceWithFormat)
GH_FOUND_LATE(kSdl, 6, SDL_CreateRGBSurfaceWithFormatFrom)
GH_FOUND_LATE(kSdl, 6, SDL_CreateWindow)
GH_FOUND_LATE(kSdl, 1, SDL_DestroyWindow)
GH_FOUND_LATE(kSdl, 3, SDL_FillRect)
GH_FOUND_LATE(kSdl, 1, SDL_FlushEvent)
GH_FOUND_LATE(kSdl, 1, SDL_FreeSurface)
GH_FOUND_LATE(kSdl, 1, SDL_GameControllerClose)
GH_FOUND_LATE(kSdl, 1, SDL_GameControllerGetJoystick)
GH_FOUND_LATE(kSdl, 1, SDL_GameControllerOpen)
GH_FOUND_LATE(kSdl, 1, SDL_GetAudioDriver)
GH_FOUND_LATE(kSdl, 0, SDL_GetCurrentAudioDriver)
GH_FOUND_LATE(kSdl, 0, SDL_GetCurrentVideoDriver)
GH_FOUND_LATE(kSdl, 2, SDL_GetDisplayBounds)
GH_FOUND_LATE(kSdl, 2, SDL_GetDisplayUsableBounds)
GH_FOUND_LATE(kSdl, 0, SDL_GetError)
GH_FOUND_LATE(kSdl, 0, SDL_GetNumAudioDrivers)
GH_FOUND_LATE(kSdl, 0, SDL_GetNumVideoDisplays)
GH_FOUND_LATE(kSdl, 5, SDL_GetRGB)
GH_FOUND_LATE(kSdl, 5, SDL_GetWindowBordersSize)
GH_FOUND_LATE(kSdl, 1, SDL_GetWindowDisplayIndex)
GH_FOUND_LATE(kSdl, 1, SDL_GetWindowFlags)
GH_FOUND_LATE(kSdl, 3, SDL_GetWindowPosition)
GH_FOUND_LATE(kSdl, 3, SDL_GetWindowSize)
GH_FOUND_LATE(kSdl, 1, SDL_GetWindowSurface)
GH_FOUND_LATE(kSdl, 1, SDL_GetWindowTitle)
GH_FOUND_LATE(kSdl, 2, SDL_GetWindowWMInfo)
GH_FOUND_LATE(kSdl, 2, SDL_HasEvents)
GH_FOUND_LATE(kSdl, 1, SDL_Init)
GH_FOUND_LATE(kSdl, 1, SDL_InitSubSystem)
GH_FOUND_LATE(kSdl, 3, SDL_IntersectRect)
GH_FOUND_LATE(kSdl, 1, SDL_JoystickInstanceID)
GH_FOUND_LATE(kSdl, 1, SDL_LockSurface)
GH_FOUND_LATE(kSdl, 4, SDL_MapRGB)
GH_FOUND_LATE(kSdl, 1, SDL_MaximizeWindow)
GH_FOUND_LATE(kSdl, 0, SDL_NumJoysticks)
GH_FOUND_LATE(kSdl, 5, SDL_OpenAudioDevice)
GH_FOUND_LATE(kSdl, 2, SDL_PauseAudioDevice)
GH_FOUND_LATE(kSdl, 1, SDL_PollEvent)
GH_FOUND_LATE(kSdl, 0, SDL_PumpEvents)
GH_FOUND_LATE(kSdl, 1, SDL_PushEvent)
GH_FOUND_LATE(kSdl, 0, SDL_Quit)
GH_FOUND_LATE(kSdl, 1, SDL_QuitSubSystem)
GH_FOUND_LATE(kSdl, 1, SDL_RaiseWindow)
GH_FOUND_LATE(kSdl, 1, SDL_ResetHint)
GH_FOUND_LATE(kSdl, 2, SDL_SetHint)
GH_FOUND_LATE(kSdl, 3, SDL_SetHintWithPriority)
GH_FOUND_LATE(kSdl, 4, SDL_SetPaletteColors)
GH_FOUND_LATE(kSdl, 2, SDL_SetWindowFullscreen)
GH_FOUND_LATE(kSdl, 2, SDL_SetWindowIcon)
GH_FOUND_LATE(kSdl, 3, SDL_SetWindowMinimumSize)
GH_FOUND_LATE(kSdl, 3, SDL_SetWindowPosition)
GH_FOUND_LATE(kSdl, 3, SDL_SetWindowSize)
GH_FOUND_LATE(kSdl, 2, SDL_SetWindowTitle)
GH_FOUND_LATE(kSdl, 1, SDL_ShowCursor)
GH_FOUND_LATE(kSdl, 4, SDL_ShowSimpleMessageBox)
GH_FOUND_LATE(kSdl, 1, SDL_ShowWindow)
GH_FOUND_LATE(kSdl, 0, SDL_StartTextInput)
GH_FOUND_LATE(kSdl, 1, SDL_UnlockSurface)
GH_FOUND_LATE(kSdl, 1, SDL_UpdateWindowSurface)
GH_FOUND_LATE(kSdl, 3, SDL_UpdateWindowSurfaceRects)
GH_FOUND_LATE(kSdl, 4, SDL_UpperBlit)
GH_FOUND_LATE(kSdl, 4, SDL_UpperBlitScaled)
GH_FOUND_LATE(kSdl, 1, SDL_WaitEvent)
GH_FOUND_LATE(kSdl, 2, SDL_WaitEventTimeout)
GH_FOUND_LATE(kSdl, 1, SDL_WasInit)
GH_FOUND_LATE(kSdl, 3, SDL_memcpy)

#if defined(GH_HAVE_X11)
using gh::kXlib;
GH_FOUND_LATE(kXlib, 4, XCreateGC)
GH_FOUND_LATE(kXlib, 10, XCreateImage)
GH_FOUND_LATE(kXlib, 2, XEventsQueued)
GH_FOUND_LATE(kXlib, 1, XFlush)
GH_FOUND_LATE(kXlib, 2, XFreeGC)
GH_FOUND_LATE(kXlib, 3, XGetWindowAttributes)
GH_FOUND_LATE(kXlib, 10, XPutImage)
#endif
