// The one escaping of file-borne text for the terminal (replay/PrintableText.h).
// SPDX-License-Identifier: MIT
#include "replay/PrintableText.h"

#include <cstddef>
#include <optional>

#include "host/Utf8.h"

namespace gh {
namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out += "\\x";
    out += kHex[value >> 4];
    out += kHex[value & 0x0F];
  }
}

std::size_t Utf8Length(char32_t point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
}

// A character that a terminal shows as itself.
bool ShowsAsItself(char32_t point) {
  const bool control = point < 0x20 || (point >= 0x7F && point < 0xA0);
  const bool reorders = (point >= 0x200E && point <= 0x200F) ||
                        (point >= 0x202A && point <= 0x202E) ||
                        (point >= 0x2066 && point <= 0x2069);
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  return !control && !reorders && !surrogate && point <= 0x10FFFF;
}

} // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const std::optional<char32_t> point = DecodeUtf8(text, at);
    if (!point) {
      // One byte at a time: what follows a broken sequence may be a character of its own.
      at = start + 1;
      AppendEscaped(out, text.substr(start, 1));
    } else if (!ShowsAsItself(*point) || at - start != Utf8Length(*point)) {
      AppendEscaped(out, text.substr(start, at - start));
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  return out;
}

} // namespace gh
