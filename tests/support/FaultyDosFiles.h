// DOS file services on a fake disk that counts and logs its calls and fails as told.
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/DosFiles.h"
#include "support/FaultyFileCalls.h"

namespace gh::test {

// Every operation of the DOS file services, as the fake disk counts and logs them.
enum class DosCall {
  OpenRead,
  Create,
  OpenWrite,
  OpenBinary,
  Read,
  Write,
  Seek,
  Length,
  Truncate,
  Flush,
  Close,
  CreateUnique,
  RemoveAbandoned,
  Rename,
  Remove,
  CheckWriteAccess,
  IdOfName,
  IdOfHandle,
};
const char* NameOf(DosCall call);

// The kinds of failure a disk gives, for the fault sweep.
enum class DiskFault {
  Missing,       // the file or directory is not there
  AccessRefused, // permissions
  ReadOnly,      // a write-protected disk
  NoHandle,      // no free file handle
  DiskFull,      // a write puts nothing on the disk (a short count); elsewhere the error
  ShortWrite,    // a write puts half its bytes on the disk (a short count); writes only
  IoError,       // a write puts half its bytes on the disk, then the device fails
};
inline constexpr DiskFault kEveryDiskFault[] = {
    DiskFault::Missing,  DiskFault::AccessRefused, DiskFault::ReadOnly, DiskFault::NoHandle,
    DiskFault::DiskFull, DiskFault::ShortWrite,    DiskFault::IoError,
};
const char* NameOf(DiskFault fault);
// For test names and failure messages.
inline void PrintTo(DiskFault fault, std::ostream* out) {
  *out << NameOf(fault);
}
// The error value the DOS file services report for the fault.
DosError ErrorOf(DiskFault fault);
// Whether the fault can strike this call at all (a short write needs a write).
bool CanStrike(DiskFault fault, DosCall call);

// Thrown by the first call that the disk no longer takes after it stopped dead.
struct DiskStopped {};

// The host's file services with failures put in on request, for the failures a real disk
// gives only rarely (a write that stops part-way, a failing flush or rename), and for the
// sweeps: every call is counted and logged, one chosen call can fail, or the disk can stop
// dead after a chosen call as at a crash or a power cut.
class FaultyDosFiles : public DosFiles {
public:
  struct LoggedCall {
    DosCall call;
    std::string file;  // the name, or the name the handle was opened under
    std::string bytes; // what a write was asked to put on the disk
  };

  // Every write puts at most this many bytes on the disk, then reports writeError, or a
  // short count (a full disk) when writeError is None.
  std::optional<std::size_t> writeLimit;
  DosError writeError = DosError::None;
  DosError flushError = DosError::None;
  DosError renameError = DosError::None;
  DosError truncateError = DosError::None;
  int flushCalls = 0;
  // False: a flush that does not fail returns at once without forcing anything out, for the
  // sweeps, which play a thousand games and never cut the power.
  bool flushesToTheDisk = true;

  // The call of this number (counted from 1) fails with the fault and changes nothing on the
  // disk, except the bytes a failing write still puts there.
  std::optional<int> failingCall;
  DiskFault failure = DiskFault::IoError;
  // The calls after this many never reach the disk: the first throws DiskStopped, and the
  // ones the unwinding makes (closing files) fail quietly.
  std::optional<int> stopAfter;

  // Calls on one file that fail whatever their number, as a read-only file or a flaky disk
  // refuses them: any of the calls on the file fails with the error, the given number of
  // times in all (every time when none is given).
  struct FileFault {
    std::string file;
    std::vector<DosCall> calls;
    DosError error = DosError::IoError;
    std::optional<int> times;
  };
  std::vector<FileFault> fileFaults;

  FaultyDosFiles() { UseFileCalls(hostCalls_); }

  void ClearFaults() {
    writeLimit.reset();
    writeError = flushError = renameError = truncateError = DosError::None;
    failingCall.reset();
    stopAfter.reset();
  }
  int callCount() const { return static_cast<int>(log_.size()); }
  const std::vector<LoggedCall>& log() const { return log_; }
  bool stopped() const { return stopped_; }

  DosOpenResult OpenRead(const std::string& name) override {
    return Opened(name, Intercept<DosOpenResult>(DosCall::OpenRead, name),
                  [&] { return DosFiles::OpenRead(name); });
  }
  DosOpenResult Create(const std::string& name) override {
    return Opened(name, Intercept<DosOpenResult>(DosCall::Create, name),
                  [&] { return DosFiles::Create(name); });
  }
  DosOpenResult OpenWrite(const std::string& name) override {
    return Opened(name, Intercept<DosOpenResult>(DosCall::OpenWrite, name),
                  [&] { return DosFiles::OpenWrite(name); });
  }
  DosOpenResult OpenBinary(const std::string& name) override {
    return Opened(name, Intercept<DosOpenResult>(DosCall::OpenBinary, name),
                  [&] { return DosFiles::OpenBinary(name); });
  }
  DosOpenResult CreateUnique(const std::string& stem, std::string& createdName) override {
    const auto failed = Intercept<DosOpenResult>(DosCall::CreateUnique, stem);
    if (failed) {
      return *failed;
    }
    const DosOpenResult result = DosFiles::CreateUnique(stem, createdName);
    if (result.error == DosError::None) {
      names_[result.handle] = createdName;
    }
    return result;
  }

  DosCountResult Read(DosHandle handle, std::uint8_t* buffer, std::size_t size) override {
    if (auto failed = Intercept<DosCountResult>(DosCall::Read, NameOf(handle))) {
      return *failed;
    }
    return DosFiles::Read(handle, buffer, size);
  }
  DosCountResult Write(DosHandle handle, std::string_view bytes) override {
    const bool strikes = Strikes(DosCall::Write);
    const auto failed = Intercept<DosCountResult>(DosCall::Write, NameOf(handle));
    log_.back().bytes = bytes;
    if (failed) {
      if (strikes && failure == DiskFault::DiskFull) {
        return {}; // nothing written, and as on DOS no error: the short count says it
      }
      if (!strikes || (failure != DiskFault::ShortWrite && failure != DiskFault::IoError)) {
        return *failed;
      }
      // A short write or a device failing part-way: half the bytes reach the disk.
      DosCountResult part = DosFiles::Write(handle, bytes.substr(0, bytes.size() / 2));
      if (failure == DiskFault::IoError) {
        part.error = DosError::IoError;
      }
      return part;
    }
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
  DosOffsetResult Seek(DosHandle handle, std::int64_t offset) override {
    if (auto failed = Intercept<DosOffsetResult>(DosCall::Seek, NameOf(handle))) {
      return *failed;
    }
    return DosFiles::Seek(handle, offset);
  }
  DosOffsetResult Length(DosHandle handle) override {
    if (auto failed = Intercept<DosOffsetResult>(DosCall::Length, NameOf(handle))) {
      return *failed;
    }
    return DosFiles::Length(handle);
  }
  DosError Truncate(DosHandle handle, std::int64_t length) override {
    if (auto failed = Intercept<DosError>(DosCall::Truncate, NameOf(handle))) {
      return *failed;
    }
    return truncateError != DosError::None ? truncateError : DosFiles::Truncate(handle, length);
  }
  DosError Flush(DosHandle handle) override {
    if (auto failed = Intercept<DosError>(DosCall::Flush, NameOf(handle))) {
      return *failed;
    }
    ++flushCalls;
    if (flushError != DosError::None) {
      return flushError;
    }
    return flushesToTheDisk ? DosFiles::Flush(handle) : DosError::None;
  }
  DosError Close(DosHandle handle) override {
    if (auto failed = Intercept<DosError>(DosCall::Close, NameOf(handle))) {
      // The handle is gone whatever close() said, as on the host; a stopped disk only keeps
      // the bytes from reaching it, which closing would not change.
      DosFiles::Close(handle);
      return *failed;
    }
    return DosFiles::Close(handle);
  }
  DosError Rename(const std::string& from, const std::string& to) override {
    if (auto failed = Intercept<DosError>(DosCall::Rename, from)) {
      return *failed;
    }
    hostCalls_.syncs = flushesToTheDisk; // a replacement's rename forces it out
    return renameError != DosError::None ? renameError : DosFiles::Rename(from, to);
  }
  DosError Remove(const std::string& name) override {
    if (auto failed = Intercept<DosError>(DosCall::Remove, name)) {
      return *failed;
    }
    return DosFiles::Remove(name);
  }
  DosError RemoveAbandoned(const std::string& stem) override {
    if (auto failed = Intercept<DosError>(DosCall::RemoveAbandoned, stem)) {
      return *failed;
    }
    return DosFiles::RemoveAbandoned(stem);
  }
  DosError CheckWriteAccess(const std::string& name) override {
    if (auto failed = Intercept<DosError>(DosCall::CheckWriteAccess, name)) {
      return *failed;
    }
    return DosFiles::CheckWriteAccess(name);
  }
  DosFileIdResult IdOf(const std::string& name) override {
    if (auto failed = Intercept<DosFileIdResult>(DosCall::IdOfName, name)) {
      return *failed;
    }
    return DosFiles::IdOf(name);
  }
  DosFileIdResult IdOf(DosHandle handle) override {
    if (auto failed = Intercept<DosFileIdResult>(DosCall::IdOfHandle, NameOf(handle))) {
      return *failed;
    }
    return DosFiles::IdOf(handle);
  }

private:
  template <typename Result> static Result Failed(DosError error) {
    if constexpr (std::is_same_v<Result, DosError>) {
      return error;
    } else {
      Result result{};
      result.error = error;
      return result;
    }
  }

  // Whether the call about to be logged is the one chosen to fail.
  bool Strikes(DosCall call) const {
    return failingCall && *failingCall == callCount() + 1 && CanStrike(failure, call);
  }

  // Logs the call; returns what it gives instead of reaching the disk, if anything.
  template <typename Result>
  std::optional<Result> Intercept(DosCall call, const std::string& file) {
    const bool strikes = Strikes(call);
    log_.push_back({call, file, {}});
    if (stopAfter && callCount() > *stopAfter) {
      if (!stopped_) {
        stopped_ = true;
        throw DiskStopped{};
      }
      return Failed<Result>(DosError::IoError);
    }
    if (strikes) {
      return Failed<Result>(ErrorOf(failure));
    }
    for (FileFault& fault : fileFaults) {
      if (fault.file == file && fault.times != 0 &&
          std::find(fault.calls.begin(), fault.calls.end(), call) != fault.calls.end()) {
        if (fault.times) {
          --*fault.times;
        }
        return Failed<Result>(fault.error);
      }
    }
    return std::nullopt;
  }

  template <typename Open>
  DosOpenResult Opened(const std::string& name, std::optional<DosOpenResult> failed, Open open) {
    if (failed) {
      return *failed;
    }
    const DosOpenResult result = open();
    if (result.error == DosError::None) {
      names_[result.handle] = name;
    }
    return result;
  }

  std::string NameOf(DosHandle handle) const {
    const auto found = names_.find(handle);
    return found == names_.end() ? std::string() : found->second;
  }

  FaultyFileCalls hostCalls_;
  std::vector<LoggedCall> log_;
  std::map<DosHandle, std::string> names_;
  bool stopped_ = false;
};

inline const char* NameOf(DosCall call) {
  switch (call) {
  case DosCall::OpenRead: return "OpenRead";
  case DosCall::Create: return "Create";
  case DosCall::OpenWrite: return "OpenWrite";
  case DosCall::OpenBinary: return "OpenBinary";
  case DosCall::Read: return "Read";
  case DosCall::Write: return "Write";
  case DosCall::Seek: return "Seek";
  case DosCall::Length: return "Length";
  case DosCall::Truncate: return "Truncate";
  case DosCall::Flush: return "Flush";
  case DosCall::Close: return "Close";
  case DosCall::CreateUnique: return "CreateUnique";
  case DosCall::RemoveAbandoned: return "RemoveAbandoned";
  case DosCall::Rename: return "Rename";
  case DosCall::Remove: return "Remove";
  case DosCall::CheckWriteAccess: return "CheckWriteAccess";
  case DosCall::IdOfName: return "IdOf(name)";
  case DosCall::IdOfHandle: return "IdOf(handle)";
  }
  return "?";
}

inline const char* NameOf(DiskFault fault) {
  switch (fault) {
  case DiskFault::Missing: return "missing";
  case DiskFault::AccessRefused: return "access refused";
  case DiskFault::ReadOnly: return "read-only";
  case DiskFault::NoHandle: return "no handle";
  case DiskFault::DiskFull: return "disk full";
  case DiskFault::ShortWrite: return "short write";
  case DiskFault::IoError: return "I/O error";
  }
  return "?";
}

inline DosError ErrorOf(DiskFault fault) {
  switch (fault) {
  case DiskFault::Missing: return DosError::FileNotFound;
  case DiskFault::AccessRefused: return DosError::AccessDenied;
  case DiskFault::ReadOnly: return DosError::WriteProtected;
  case DiskFault::NoHandle: return DosError::TooManyOpenFiles;
  case DiskFault::DiskFull: return DosError::DiskFull;
  case DiskFault::ShortWrite: return DosError::None;
  case DiskFault::IoError: return DosError::IoError;
  }
  return DosError::IoError;
}

inline bool CanStrike(DiskFault fault, DosCall call) {
  return fault != DiskFault::ShortWrite || call == DosCall::Write;
}

} // namespace gh::test
