// statfs() for the scratch directory's tmpfs check, which MinGW lacks.
// SPDX-License-Identifier: MIT
#pragma once

// statfs() for the shared scratch directory's tmpfs check, which MinGW lacks: Windows has no
// tmpfs, so the call answers that it cannot tell.

struct statfs {
  long f_type;
};

inline int statfs(const void* /*path, narrow or wide*/, struct statfs* /*info*/) {
  return -1;
}
