// The host's file calls failing on request, for the sweeps of the safe reads and writes.
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/FileCalls.h"

namespace gh::test {

// Thrown by the first file call after the disk stopped dead (a kill, a power cut).
struct FilesStopped {};

// The host's file calls with failures put in on request, for the sweeps of the safe reads and
// writes: every call is logged, one chosen call fails with a chosen errno value, the disk can
// stop dead after a chosen call, and locks can be missing or need a file open for writing
// (as on NFS).
class FaultyFileCalls : public FileCalls {
public:
  struct LoggedCall {
    std::string call;
    std::string path; // the path, or the one the handle was opened under
  };

  // The call of this number (counted from 1) fails with failure and changes nothing.
  std::optional<int> failingCall;
  int failure = EIO;
  // The calls after this many throw FilesStopped (the first) or fail with EIO.
  std::optional<int> stopAfter;
  // Lock answers this (ENOLCK: a file system without locks).
  std::optional<int> lockError;
  // Lock needs a file open for writing, else EBADF, as NFS's locks do.
  bool locksNeedWriting = false;
  // False: Sync and SyncDirectory return at once, for sweeps that never cut the power.
  bool syncs = true;
  // Files that another program holds without sharing them, by the paths the calls name: an
  // open of one, or a rename over it, answers EBUSY (as Windows' sharing violations do) and
  // changes nothing, for the next heldCalls of those calls (none: until let go).
  std::set<std::string> heldFiles;
  std::optional<int> heldCalls;

  int callCount() const { return static_cast<int>(log_.size()); }
  const std::vector<LoggedCall>& log() const { return log_; }

  int CreateNew(const std::string& path, FileHandle& file) override {
    if (const int failed = Intercept("CreateNew", path)) {
      return failed == kStopped ? EIO : failed;
    }
    const int result = host_.CreateNew(path, file);
    return Track(result, file, path, false);
  }
  int OpenExisting(const std::string& path, bool forWriting, bool followLink,
                   FileHandle& file) override {
    if (const int failed = Intercept(forWriting ? "OpenForWriting" : "OpenForReading", path)) {
      return failed == kStopped ? EIO : failed;
    }
    if (Held(path)) {
      return EBUSY;
    }
    const int result = host_.OpenExisting(path, forWriting, followLink, file);
    return Track(result, file, path, !forWriting);
  }
  int Open(const std::string& path, const OpenRequest& request, FileHandle& file) override {
    if (const int failed = Intercept("Open", path)) {
      return failed == kStopped ? EIO : failed;
    }
    if (Held(path)) {
      return EBUSY;
    }
    const int result = host_.Open(path, request, file);
    return Track(result, file, path, !request.forWriting);
  }
  bool OpenFoundHeld(int error) override { return host_.OpenFoundHeld(error); }
  int Info(FileHandle file, FileInfo& info) override {
    return Or(Intercept("Info", NameOf(file)), [&] { return host_.Info(file, info); });
  }
  int InfoOfName(const std::string& path, FileInfo& info) override {
    return Or(Intercept("InfoOfName", path), [&] { return host_.InfoOfName(path, info); });
  }
  int InfoOfTarget(const std::string& path, FileInfo& info) override {
    return Or(Intercept("InfoOfTarget", path), [&] { return host_.InfoOfTarget(path, info); });
  }
  int ReadLink(const std::string& path, std::string& target) override {
    return Or(Intercept("ReadLink", path), [&] { return host_.ReadLink(path, target); });
  }
  int Read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    return Or(Intercept("Read", NameOf(file)), [&] { return host_.Read(file, buffer, size, got); });
  }
  int Write(FileHandle file, std::string_view bytes) override {
    if (const int failed = Intercept("Write", NameOf(file))) {
      // A failing write may still put some of the bytes on the disk.
      if (failed != kStopped) {
        host_.Write(file, bytes.substr(0, bytes.size() / 2));
      }
      return failed == kStopped ? EIO : failed;
    }
    return host_.Write(file, bytes);
  }
  int WriteSome(FileHandle file, std::string_view bytes, std::size_t& put) override {
    put = 0;
    if (const int failed = Intercept("WriteSome", NameOf(file))) {
      return failed == kStopped ? EIO : failed;
    }
    return host_.WriteSome(file, bytes, put);
  }
  int Seek(FileHandle file, std::int64_t offset, std::int64_t& at) override {
    return Or(Intercept("Seek", NameOf(file)), [&] { return host_.Seek(file, offset, at); });
  }
  int SetLength(FileHandle file, std::int64_t length) override {
    return Or(Intercept("SetLength", NameOf(file)), [&] { return host_.SetLength(file, length); });
  }
  int Sync(FileHandle file) override {
    return Or(Intercept("Sync", NameOf(file)), [&] { return syncs ? host_.Sync(file) : 0; });
  }
  int SetModeAndGroup(FileHandle file, unsigned mode, std::int64_t group) override {
    return Or(Intercept("SetModeAndGroup", NameOf(file)),
              [&] { return host_.SetModeAndGroup(file, mode, group); });
  }
  int Lock(FileHandle file) override {
    return Or(Intercept("Lock", NameOf(file)), [&] {
      if (lockError) {
        return *lockError;
      }
      if (locksNeedWriting && IsReadOnly(file)) {
        return EBADF;
      }
      return host_.Lock(file);
    });
  }
  int Close(FileHandle file) override {
    const std::string name = NameOf(file);
    const int failed = Intercept("Close", name);
    // The handle is gone whatever close() said, as on the host; a stop has closed them all.
    if (IsOpen(file)) {
      host_.Close(file);
      Forget(file);
    }
    return failed == kStopped ? EIO : failed;
  }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    return Or(Intercept("Rename", from),
              [&] { return Held(to) ? EBUSY : host_.Rename(from, to, replace); });
  }
  bool RenameFoundHeld(int error) override { return host_.RenameFoundHeld(error); }
  int Remove(const std::string& path) override {
    return Or(Intercept("Remove", path), [&] { return host_.Remove(path); });
  }
  int MakeDirectory(const std::string& path) override {
    return Or(Intercept("MakeDirectory", path), [&] { return host_.MakeDirectory(path); });
  }
  int SyncDirectory(const std::string& path) override {
    return Or(Intercept("SyncDirectory", path),
              [&] { return syncs ? host_.SyncDirectory(path) : 0; });
  }
  int List(const std::string& directory, std::vector<std::string>& names) override {
    return Or(Intercept("List", directory), [&] { return host_.List(directory, names); });
  }
  bool ProcessRuns(long process) override { return host_.ProcessRuns(process); }
  long ProcessId() override { return host_.ProcessId(); }
  long UserId() override { return host_.UserId(); }

private:
  static constexpr int kStopped = -1;
  struct OpenFile {
    FileHandle file;
    std::string path;
    bool readOnly;
  };

  // Whether the call on path finds it held (and counts it).
  bool Held(const std::string& path) {
    if (!heldFiles.contains(path) || (heldCalls && *heldCalls <= 0)) {
      return false;
    }
    if (heldCalls) {
      --*heldCalls;
    }
    return true;
  }

  // Logs the call; the error it gives instead of reaching the disk, or 0.
  int Intercept(const char* call, const std::string& path) {
    log_.push_back({call, path});
    if (stopAfter && callCount() > *stopAfter) {
      if (!stopped_) {
        // As at a kill: every file the process had open is closed, its locks let go.
        stopped_ = true;
        for (const OpenFile& open : open_) {
          host_.Close(open.file);
        }
        open_.clear();
        throw FilesStopped{};
      }
      return kStopped;
    }
    return failingCall && *failingCall == callCount() ? failure : 0;
  }
  template <typename Call> int Or(int failed, Call call) {
    if (failed == kStopped) {
      return EIO;
    }
    return failed != 0 ? failed : call();
  }
  int Track(int result, FileHandle file, const std::string& path, bool readOnly) {
    if (result == 0) {
      open_.push_back({file, path, readOnly});
    }
    return result;
  }
  std::string NameOf(FileHandle file) const {
    for (const OpenFile& open : open_) {
      if (open.file == file) {
        return open.path;
      }
    }
    return {};
  }
  bool IsOpen(FileHandle file) const {
    return std::any_of(open_.begin(), open_.end(),
                       [&](const OpenFile& open) { return open.file == file; });
  }
  bool IsReadOnly(FileHandle file) const {
    for (const OpenFile& open : open_) {
      if (open.file == file) {
        return open.readOnly;
      }
    }
    return false;
  }
  void Forget(FileHandle file) {
    std::erase_if(open_, [&](const OpenFile& open) { return open.file == file; });
  }

  FileCalls& host_ = HostFileCalls();
  std::vector<LoggedCall> log_;
  std::vector<OpenFile> open_;
  bool stopped_ = false;
};

} // namespace gh::test
