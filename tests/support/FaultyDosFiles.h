#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "platform/DosFiles.h"

namespace gh::test {

// The host's file services with failures put in on request, for the failures a real disk
// gives only rarely (a write that stops part-way, a failing flush or rename).
class FaultyDosFiles : public DosFiles {
public:
  // Every write puts at most this many bytes on the disk, then reports writeError, or a
  // short count (a full disk) when writeError is None.
  std::optional<std::size_t> writeLimit;
  DosError writeError = DosError::None;
  DosError flushError = DosError::None;
  DosError renameError = DosError::None;
  DosError truncateError = DosError::None;
  int flushCalls = 0;

  void ClearFaults() {
    writeLimit.reset();
    writeError = flushError = renameError = truncateError = DosError::None;
  }

  DosCountResult Write(DosHandle handle, std::string_view bytes) override {
    if (!writeLimit) {
      return DosFiles::Write(handle, bytes);
    }
    DosCountResult part =
        DosFiles::Write(handle, bytes.substr(0, std::min(*writeLimit, bytes.size())));
    if (writeError != DosError::None) {
      part.error = writeError;
    }
    return part;
  }
  DosError Flush(DosHandle handle) override {
    ++flushCalls;
    return flushError != DosError::None ? flushError : DosFiles::Flush(handle);
  }
  DosError Rename(const std::string& from, const std::string& to) override {
    return renameError != DosError::None ? renameError : DosFiles::Rename(from, to);
  }
  DosError Truncate(DosHandle handle, std::int64_t length) override {
    return truncateError != DosError::None ? truncateError : DosFiles::Truncate(handle, length);
  }
};

} // namespace gh::test
