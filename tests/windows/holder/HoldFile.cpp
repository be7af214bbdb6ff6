// Another program that holds a file open without sharing it, as a backup tool or a virus
// scanner may: gh_hold_file FILE UNTIL holds FILE (no reading, writing or deleting it for
// anyone else) until a file UNTIL appears, and says "held" on standard output once it does.
// SPDX-License-Identifier: MIT
#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: gh_hold_file FILE UNTIL\n", stderr);
    return 2;
  }
  const HANDLE held = ::CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "gh_hold_file: cannot open %s (error %lu)\n", argv[1], ::GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (::GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) {
    ::Sleep(50);
  }
  ::CloseHandle(held);
  std::puts("let go");
  std::fflush(stdout);
  return 0;
}
