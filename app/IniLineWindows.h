#pragma once

// The one call of inih's that the settings file uses, for the Windows build: Debian's archive
// holds no source of libinih to build for Windows from. It reads a text by inih's rules for
// what Settings.cpp hands it, one line at a time: blank lines, comments (# or ; first),
// [section] headers, and name = value (or name: value) pairs with an inline comment after
// " ;" cut off; the handler gets each pair and returns 0 to refuse it.

namespace gh {

using IniHandler = int (*)(void* user, const char* section, const char* name, const char* value);

// 0 when every line was taken, else the number of the first that was not.
int ini_parse_string(const char* text, IniHandler handler, void* user);

} // namespace gh
