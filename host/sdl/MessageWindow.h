// A window of the program's own saying why it cannot start, where nobody reads standard error.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "host/sdl/SdlHostOptions.h"

namespace gh {

// A window of the program's own that says why it cannot start, for where nobody reads its
// standard error: the text in the message line's glyphs with an OK button, in an SDL window
// like the game's, so that on X11 it has the program's class (WM_CLASS) and process, which
// SDL's own message box lacks, and the desktop files it under the game. Waits until it is
// dismissed (Enter, Escape, Space, the button, closing it or the end of the session). False,
// at once, when no window can be shown: no display, or a video driver that shows nothing.
bool ShowMessageWindow(const std::string& title, std::string_view text, const SdlIcon& icon = {});

} // namespace gh
