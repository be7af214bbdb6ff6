// The fuzz targets' committed inputs, run through them on every build: the seeds of each
// corpus, and every input a fuzz run found to crash once it was fixed (fuzz/regressions).
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"

namespace gh::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path folder = fs::path(GH_SOURCE_DIR) / "fuzz" / kind / target;
    if (fs::is_directory(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        inputs.push_back(entry.path());
      }
    }
  }
  return inputs;
}

class FuzzInputsTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzInputsTest, EveryCommittedInputRunsClean) {
  const Target target = GetParam();
  const std::vector<fs::path> inputs = InputsOf(target.name);
  ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << target.name;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    std::ifstream in(input, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A broken rule aborts, a fault crashes or trips the sanitizers in their build.
    EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
  std::printf("%s: %zu committed inputs\n", target.name, inputs.size());
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, FuzzInputsTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace gh::fuzz
