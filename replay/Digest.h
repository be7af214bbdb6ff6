// 64-bit digests that come out the same on every machine, for telling whether two runs agree.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gh {

// 64-bit digests that come out the same on every machine (bytes are read little-endian),
// fast enough to take of every frame: for telling whether two runs did the same, not for
// security.
std::uint64_t DigestBytes(const void* data, std::size_t size, std::uint64_t seed = 0);
inline std::uint64_t DigestText(std::string_view text, std::uint64_t seed = 0) {
  return DigestBytes(text.data(), text.size(), seed);
}
// Folds one more value into a running digest.
std::uint64_t DigestMix(std::uint64_t digest, std::uint64_t value);

} // namespace gh
