// The run-time's error codes, their places and messages, and the one exception type.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace gh {

// Error codes of the run-time. Codes 1-255 are ordinary errors that the game's
// error trap may catch; the internal ones are failures of the run-time itself.
enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  DivisionByZero = 11,
  OutOfStringSpace = 14,
  DeviceFault = 25,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadRecordNumber = 63,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
  OutOfStackSpace = 1001,    // internal
  StringSpaceCorrupt = 1002, // internal
};

// Where a failing operation sits, shown in the report as SSSS:OOOO.
struct ErrorPlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The message for an error code; "Unprintable error" for codes without one.
std::string_view MessageFor(int code);

// The one exception type for every failing file, device or console operation.
class RuntimeError : public std::exception {
public:
  RuntimeError(ErrorCode code, ErrorPlace place = {}, std::string file = {});
  RuntimeError(int code, ErrorPlace place = {}, std::string file = {});

  int code() const { return code_; }
  ErrorPlace place() const { return place_; }
  // The file the failing operation worked on, when there was one; not part of the report.
  const std::string& file() const { return file_; }
  // Names the file, for an error raised below the code that knows which file it was.
  void AttachFile(const std::string& file) {
    if (file_.empty()) {
      file_ = file;
    }
  }
  std::string_view message() const { return MessageFor(code_); }
  // Ordinary errors (codes 1-255) may be caught by the error trap.
  bool IsOrdinary() const { return code_ >= 1 && code_ <= 255; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  int code_;
  ErrorPlace place_;
  std::string file_;
  std::string text_;
};

inline bool operator==(const RuntimeError& error, ErrorCode code) {
  return error.code() == static_cast<int>(code);
}

} // namespace gh
