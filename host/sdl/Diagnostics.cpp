// The program's diagnostic lines and failure reports, the same on every system; where its
// standard streams lead and how they are written are each system's own (DiagnosticStreams*).
// SPDX-License-Identifier: MIT
#include "host/sdl/Diagnostics.h"

#include <cstdio>
#include <string>

#include <SDL.h>

#include "host/sdl/SdlLibrary.h"

namespace gh {
namespace {

constexpr std::string_view kPrefix = "glimmerhunter: ";

} // namespace

void Diagnose(std::string_view message) {
  std::string line(kPrefix);
  line += message;
  line += '\n';
  // Text still in stdio's buffer goes first, or it would come out after this line.
  std::fflush(stderr);
  WriteWhole(2, line);
}

void ReportFailure(std::string_view message, const SdlIcon& icon) {
  Diagnose(message);
  std::string unavailable;
  if (EndOf(2) == StreamEnd::Nowhere && !ShowFailureWindow(message, icon) &&
      SdlAvailable(unavailable)) {
    // SDL's own message box needs no SDL_Init; where no display can be reached it shows
    // nothing either, and the line above is all there is.
    const std::string text(message);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Glimmerhunter", text.c_str(), nullptr);
  }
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
    // The newline stays with its line; a last line without one is taken whole.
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
