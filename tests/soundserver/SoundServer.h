// A PulseAudio server of a test's own, with a null sink, all its files in a scratch folder.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProgram.h"

namespace gh::test {

// Its own HOME and XDG_RUNTIME_DIR, a null sink named "probe" at 48 kHz that does not rewind
// (norewinds=1: one that does renders ahead and takes back, and its monitor then records
// what was taken back as well), and a socket that lets anyone in.
class SoundServer {
public:
  explicit SoundServer(const std::filesystem::path& folder);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ready() const { return ready_; }
  // What a program of the test's needs to reach the server and nothing else.
  std::vector<std::pair<std::string, std::string>> ClientEnvironment() const;

private:
  std::vector<std::pair<std::string, std::string>> Environment() const;

  std::filesystem::path folder_;
  std::string socket_;
  std::unique_ptr<ChildProgram> daemon_;
  bool ready_ = false;
};

} // namespace gh::test
