// The replay file's fuzz target: refused with the byte it found wrong, or read back the same.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "replay/ReplayFile.h"

namespace gh::fuzz {

int ReplayFiles(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ReplayReadResult read = DecodeReplay(bytes);
  if (!read.replay) {
    // Every refusal says what and where.
    Require(!read.error.empty(), "a refused replay says why");
    Require(read.error.find("(at byte ") != std::string::npos ||
                read.error.find("more than any replay") != std::string::npos,
            "a refusal names the byte it found wrong");
    return 0;
  }
  // What was read writes back to bytes that read as the same replay.
  const std::string written = EncodeReplay(*read.replay);
  const ReplayReadResult again = DecodeReplay(written);
  Require(again.replay.has_value(), "a replay written back reads again");
  Require(*again.replay == *read.replay, "a replay written back reads as the same replay");
  Require(EncodeReplay(*again.replay) == written, "a replay written twice gives the same bytes");
  return 0;
}

} // namespace gh::fuzz
