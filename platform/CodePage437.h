#pragma once

#include <cstdint>
#include <optional>

namespace gh {

// The PC's character set: what each byte looks like, and which byte a typed character is.
char32_t CodePage437ToUnicode(std::uint8_t code);
// The byte for a Unicode character, or nothing when code page 437 lacks it.
std::optional<std::uint8_t> UnicodeToCodePage437(char32_t codePoint);

} // namespace gh
