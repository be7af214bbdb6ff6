// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "replay/ReplayBounds.h"
#include "replay/ReplayFile.h"
#include "replay/VerifyReplay.h"

namespace gh::fuzz {
namespace {

// A replay whose inputs go on longer than this is as long as they say, which is no hang: it is
// left unplayed (a million polls are a few seconds under the sanitizers at most).
constexpr std::uint64_t kLongestInputsPlayed = 1'000'000;

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
  }
  return crc ^ 0xFFFFFFFFu;
}

// The bytes with each section's checksum made good, as far as the sections' lengths lead:
// what is fuzzed is the sections' contents, not the checksums that would refuse nearly all.
std::string WithChecksumsMended(std::string bytes) {
  std::size_t at = 10; // past GHREPLAY and the format version
  while (bytes.size() >= at + 12) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 4 + i])) << (8 * i);
    }
    if (length > bytes.size() - at - 12) {
      break;
    }
    const std::uint32_t crc = Crc32(std::string_view(bytes).substr(at, 8 + length));
    for (int i = 0; i < 4; ++i) {
      bytes[at + 8 + length + i] = static_cast<char>(crc >> (8 * i));
    }
    at += 12 + length;
  }
  return bytes;
}

} // namespace

int ReplayRuns(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = WithChecksumsMended(std::string(AsText(data, size)));
  const ReplayReadResult read = DecodeReplay(bytes);
  if (!read.replay || LastInputPoll(read.replay->inputs) > kLongestInputsPlayed) {
    return 0;
  }
  // As a scoreboard's server verifies what it is sent.
  const ReplayVerification verification = VerifyReplay(bytes, {GH_FUZZ_GAME_DIR, {}});
  using Outcome = ReplayVerification::Outcome;
  Require(verification.outcome != Outcome::Unplayable || !verification.failure.empty(),
          "a replay that cannot be played says why");
  Require(verification.outcome != Outcome::Differs || !verification.firstDifference.empty(),
          "a replay that plays otherwise than recorded says where");
  return 0;
}

} // namespace gh::fuzz
