// The PC's character set: each byte as Unicode, typed characters as bytes, and text as UTF-8.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gh {

// The PC's character set: what each byte looks like, and which byte a typed character is.
char32_t CodePage437ToUnicode(std::uint8_t code);
// The byte for a Unicode character, or nothing when code page 437 lacks it.
std::optional<std::uint8_t> UnicodeToCodePage437(char32_t codePoint);
// Code page 437 text as UTF-8, every byte as the glyph the PC draws for it but the line
// ends (CR and LF), which stay as they are.
std::string CodePage437ToUtf8(std::string_view bytes);

} // namespace gh
