// SDL (and Xlib) loaded when the window host first needs them, not at the program's start.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace gh {

// Whether SDL can be used: loads it the first time. False with the reason when it cannot be
// loaded. The program links neither SDL nor Xlib: their functions that the window host calls
// are defined in SdlLibrary.cpp, each looking its library's own up at its first call, so that
// a start that opens no window (--verify, --help, --version) loads neither of them nor the
// fifty libraries behind them. On Windows SDL is linked, and this is always true.
bool SdlAvailable(std::string& failure);

} // namespace gh
