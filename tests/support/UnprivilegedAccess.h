// File access checked as for an ordinary user while it lives, even when tests run as root.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace gh::test {

// While it lives, file access is checked as for an ordinary user, so that file and directory
// permissions count even when the tests run as root: root's file-system user id is switched
// to nobody's for this thread, which drops its right to override permissions.
class UnprivilegedAccess {
public:
  static constexpr uid_t kNobody = 65534;

  UnprivilegedAccess() {
    if (::geteuid() == 0) {
      ::setfsuid(kNobody);
      switched_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kNobody;
    }
  }
  ~UnprivilegedAccess() {
    if (switched_) {
      ::setfsuid(0);
    }
  }
  UnprivilegedAccess(const UnprivilegedAccess&) = delete;
  UnprivilegedAccess& operator=(const UnprivilegedAccess&) = delete;

private:
  bool switched_ = false;
};

} // namespace gh::test
