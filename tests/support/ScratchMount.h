// A small tmpfs in a private mount namespace, for a full or write-protected disk.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace gh::test {

// A small tmpfs mounted in a private mount namespace of the test process, for the disk
// conditions a test cannot make otherwise (a full disk, a write-protected one). Needs the
// right to mount; available() says whether it worked and reason() why not.
class ScratchMount {
public:
  // options as for mount -o, for instance "size=4k".
  ScratchMount(const std::filesystem::path& at, const std::string& options);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool available() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  // Remounts read-only, as a write-protected disk.
  bool MakeReadOnly();

private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string reason_;
};

} // namespace gh::test
