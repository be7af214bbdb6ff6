// The program's own lines on standard error, where each stream leads, and start-up failures.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "host/sdl/SdlHostOptions.h"

namespace gh {

// Where one of the process's standard streams leads: a terminal; a file or a pipe that
// someone put there to read; or nowhere a person will read it (/dev/null, a socket such as
// the desktop session's journal, a closed descriptor).
enum class StreamEnd { Terminal, FileOrPipe, Nowhere };
StreamEnd EndOf(int fd);

// Writes all of bytes to a descriptor, with nothing held back in a buffer; a stream that is
// gone takes nothing.
void WriteWhole(int fd, std::string_view bytes);

// Every line the program says of its own on standard error goes through here:
// "glimmerhunter: " and the message, on a line of its own.
void Diagnose(std::string_view message);

// A failure that ends the program outside the game (a bad command line, no window, a game
// folder it cannot use, the game already running there): the diagnostic line, and, where
// standard error leads nowhere anyone reads, a message window too, when one can be shown
// (with the icon, where the system shows one).
void ReportFailure(std::string_view message, const SdlIcon& icon = {});

// Each system's own part of a failure report where standard error leads nowhere: a message
// window of the program's (with the icon), or false where it shows none and SDL's message
// box stands in.
bool ShowFailureWindow(std::string_view message, const SdlIcon& icon);

// Lines that libraries print on standard error while SDL looks for a display or a sound
// device, and that say nothing a player can act on (ALSA's "cannot find card '0'" and its
// like, eight lines on a machine without a sound card). While the object lives, standard error is
// caught; when it goes, what was caught is passed on without those lines.
class StandardErrorFilter {
public:
  StandardErrorFilter();
  ~StandardErrorFilter();
  StandardErrorFilter(const StandardErrorFilter&) = delete;
  StandardErrorFilter& operator=(const StandardErrorFilter&) = delete;

  // Whether a line of standard error is known noise.
  static bool IsNoise(std::string_view line);
  // The text without its noise lines.
  static std::string WithoutNoise(std::string_view text);

private:
  int caught_ = -1; // the file that stands in for standard error
  int saved_ = -1;  // standard error itself
};

} // namespace gh
