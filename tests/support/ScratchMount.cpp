// A small tmpfs mounted in the test's own mount namespace, and made read-only.
// SPDX-License-Identifier: MIT
#include "support/ScratchMount.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace gh::test {

ScratchMount::ScratchMount(const std::filesystem::path& at, const std::string& options) : at_(at) {
  std::filesystem::create_directories(at_);
  // A mount namespace of our own keeps the mount out of the machine's view and drops it
  // when the test process ends, whatever happens.
  if (::unshare(CLONE_NEWNS) != 0) {
    reason_ = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    return;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    reason_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return;
  }
  if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

ScratchMount::~ScratchMount() {
  if (mounted_) {
    ::umount2(at_.c_str(), MNT_DETACH);
  }
}

bool ScratchMount::MakeReadOnly() {
  return mounted_ && ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

} // namespace gh::test
