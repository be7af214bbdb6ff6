// The tree's one UTF-8 decoder and encoder.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gh {

// UTF-8, the one encoding hosts speak in (typed text, logs, the web page), and the one
// decoder and encoder the tree has.

// Decodes the code point that starts at `position` and moves past it. A malformed
// sequence gives nothing: a byte that cannot start one is passed over, and a sequence cut
// short stops before the byte that broke it.
inline std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& position) {
  const auto lead = static_cast<unsigned char>(text[position++]);
  int continuation = 0;
  char32_t point = 0;
  if (lead < 0x80) {
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    point = lead & 0x1F;
    continuation = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    point = lead & 0x0F;
    continuation = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    point = lead & 0x07;
    continuation = 3;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < continuation; ++i) {
    if (position >= text.size()) {
      return std::nullopt;
    }
    const auto next = static_cast<unsigned char>(text[position]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    point = (point << 6) | (next & 0x3F);
    ++position;
  }
  return point;
}

// Calls emit with each code point of the text in turn; malformed bytes are skipped.
template <typename Emit> void ForEachCodePoint(std::string_view text, Emit emit) {
  std::size_t position = 0;
  while (position < text.size()) {
    if (const std::optional<char32_t> point = DecodeUtf8(text, position)) {
      emit(*point);
    }
  }
}

// The code point when the text is exactly one well-formed character; 0 otherwise.
inline char32_t SingleCodePoint(std::string_view text) {
  std::size_t position = 0;
  if (text.empty()) {
    return 0;
  }
  const std::optional<char32_t> point = DecodeUtf8(text, position);
  return point && position == text.size() ? *point : 0;
}

// Appends the code point's UTF-8 bytes.
inline void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

} // namespace gh
