// The 64-bit digests' implementation: bytes folded little-endian, the same on every machine.
// SPDX-License-Identifier: MIT
#include "replay/Digest.h"

#include <bit>
#include <cstring>

namespace gh {
namespace {

// Both multipliers are odd, so multiplying by either modulo 2^64 can be undone and merges no two
// values.
constexpr std::uint64_t kOdd1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kOdd2 = 0xC2B2AE3D27D4EB4Full;

// Needs bits from 1 to 63: at 0 the right shift would be by 64, which is undefined.
std::uint64_t Rotate(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

std::uint64_t Word(const unsigned char* bytes) {
  std::uint64_t word;
  // Copied rather than read through a cast pointer, since the caller's bytes may be unaligned.
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

std::uint64_t Lane(std::uint64_t lane, std::uint64_t word) {
  return Rotate(lane ^ (word * kOdd2), 31) * kOdd1;
}

// Each step is invertible, so different digests stay different; the shifts carry high bits down,
// where multiplication alone never takes them.
std::uint64_t Finish(std::uint64_t digest) {
  digest ^= digest >> 33;
  digest *= kOdd2;
  digest ^= digest >> 29;
  digest *= kOdd1;
  return digest ^ (digest >> 32);
}

} // namespace

std::uint64_t DigestBytes(const void* data, std::size_t size, std::uint64_t seed) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Four independent lanes over 32-byte blocks, so the multiplications overlap.
  std::uint64_t lanes[4] = {seed + kOdd1, seed ^ kOdd2, Rotate(seed, 17) + kOdd2,
                            Rotate(seed, 41) ^ kOdd1};
  std::size_t at = 0;
  std::uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
  for (; at + 32 <= size; at += 32) {
    a = Lane(a, Word(bytes + at));
    b = Lane(b, Word(bytes + at + 8));
    c = Lane(c, Word(bytes + at + 16));
    d = Lane(d, Word(bytes + at + 24));
  }
  lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
  // Unequal rotations make it matter which lane held which value.
  std::uint64_t digest = Rotate(lanes[0], 1) + Rotate(lanes[1], 7) + Rotate(lanes[2], 12) +
                         Rotate(lanes[3], 18) + size;
  for (; at + 8 <= size; at += 8) {
    digest = Lane(digest, Word(bytes + at));
  }
  // Runs even with nothing left over. For 45 bytes: one block of 32, one word of 8, then 5 bytes
  // padded with zeros and XORed with 5.
  unsigned char tail[8] = {};
  std::memcpy(tail, bytes + at, size - at);
  digest = Lane(digest, Word(tail) ^ (size - at));
  return Finish(digest);
}

// Order counts: mixing the same values in another sequence generally gives another digest.
std::uint64_t DigestMix(std::uint64_t digest, std::uint64_t value) {
  return Finish(Lane(digest, value) + kOdd2);
}

} // namespace gh
