// UTF-8 to UTF-16 and back for the Windows sources, file names kept from naming another file.
// SPDX-License-Identifier: MIT
#pragma once

// UTF-8 and UTF-16 text for the Windows sources (the *Windows.cpp files and the host's file
// calls): the program keeps its text in UTF-8 and gives Windows UTF-16.

#include <string>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace gh {

// UTF-8 to UTF-16 under MultiByteToWideChar's flags; empty where nothing converts.
inline std::wstring Utf16With(std::string_view text, DWORD flags) {
  const int size = static_cast<int>(text.size());
  const int length =
      text.empty() ? 0 : ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (length <= 0) {
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length);
  return wide;
}

// Text to show or hand on: bytes that are no UTF-8 become U+FFFD.
inline std::wstring Utf16(std::string_view text) {
  return Utf16With(text, 0);
}

// A file name: one that is no UTF-8 becomes one that no file has, rather than the name of
// another file (as turning its bad bytes into U+FFFD could make it).
inline std::wstring Utf16FileName(std::string_view text) {
  std::wstring wide = Utf16With(text, MB_ERR_INVALID_CHARS);
  return wide.empty() && !text.empty() ? L"<\uFFFD>" : wide;
}

inline std::string Utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

} // namespace gh
