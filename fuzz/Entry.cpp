// The libFuzzer entry of one target, chosen by GH_FUZZ_TARGET at build time.
// SPDX-License-Identifier: MIT
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return GH_FUZZ_TARGET(data, size);
}
