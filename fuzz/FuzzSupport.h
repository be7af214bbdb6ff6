// What the fuzz targets share: a rule that must hold, scratch files, the input as text.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gh::fuzz {

// Ends the run with a line on standard error when a rule the code promises does not hold.
void Require(bool holds, std::string_view rule);

// A path in a scratch directory of this process's own, removed when it ends.
std::string ScratchFile(const std::string& name);

// Puts the bytes into the file, replacing what it held.
void WriteFile(const std::string& path, std::string_view bytes);

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

} // namespace gh::fuzz
