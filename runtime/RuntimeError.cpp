// The run-time's error messages by code, and the run-time error's construction.
// SPDX-License-Identifier: MIT
#include "runtime/RuntimeError.h"

#include <utility>

namespace gh {

// Turns a numeric error code into its fixed message and builds the exception that carries it. The
// constructor taking an ErrorCode hands over to the one taking an int, which looks the message up
// and keeps its own copy, so that what() can return a terminated pointer that lives as long as the
// exception. A code without a case gets the fallback text instead of failing.
std::string_view MessageFor(int code) {
  switch (code) {
  case 5: return "Illegal function call";
  case 6: return "Overflow";
  case 7: return "Out of memory";
  case 11: return "Division by zero";
  case 14: return "Out of string space";
  case 25: return "Device fault";
  case 52: return "Bad file name or number";
  case 53: return "File not found";
  case 54: return "Bad file mode";
  case 55: return "File already open";
  case 57: return "Device I/O error";
  case 61: return "Disk full";
  case 62: return "Input past end of file";
  case 63: return "Bad record number";
  case 67: return "Too many files";
  case 68: return "Device unavailable";
  case 70: return "Permission denied";
  case 71: return "Disk not ready";
  case 72: return "Disk-media error";
  case 75: return "Path/File access error";
  case 76: return "Path not found";
  case 1001: return "Out of stack space";
  case 1002: return "String space corrupt";
  default: return "Unprintable error";
  }
}

RuntimeError::RuntimeError(ErrorCode code, ErrorPlace place, std::string file)
    : RuntimeError(static_cast<int>(code), place, std::move(file)) {}

// Takes numbers outside ErrorCode too: 200 gets "Unprintable error" and still counts as ordinary.
RuntimeError::RuntimeError(int code, ErrorPlace place, std::string file)
    : code_(code), place_(place), file_(std::move(file)), text_(MessageFor(code)) {}

} // namespace gh
