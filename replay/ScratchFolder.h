// A folder of the replay's own under the system's temporary folder, removed again at the end.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/FileCalls.h"

namespace gh {

// A new folder under the system's temporary folder, its name starting with stem; false with
// the reason. POSIX's mkdtemp() in ScratchFolder.cpp, Windows' calls in
// ScratchFolderWindows.cpp.
bool MakeScratchFolder(const std::string& stem, std::filesystem::path& made, std::string& failure);

// A scratch folder that is removed, with all in it, when this goes.
class ScratchFolder {
public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (!path_.empty()) {
      std::error_code error;
      std::filesystem::remove_all(path_, error);
    }
  }

  bool Make(std::string& failure) {
    return MakeScratchFolder("glimmerhunter-replay", path_, failure);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// The host's file calls for the files of a scratch folder, which go with it: the same calls,
// but nothing is forced out to the disk (the folder is removed before it would matter), so a
// replay's copies and its game's safe saves cost no waits on the disk.
class ScratchFileCalls : public FileCalls {
public:
  explicit ScratchFileCalls(FileCalls& calls = HostFileCalls()) : calls_(calls) {}
  ScratchFileCalls(const ScratchFileCalls&) = delete;
  ScratchFileCalls& operator=(const ScratchFileCalls&) = delete;

  int CreateNew(const std::string& path, FileHandle& file) override {
    return calls_.CreateNew(path, file);
  }
  int OpenExisting(const std::string& path, bool forWriting, bool followLink,
                   FileHandle& file) override {
    return calls_.OpenExisting(path, forWriting, followLink, file);
  }
  int Open(const std::string& path, const OpenRequest& request, FileHandle& file) override {
    return calls_.Open(path, request, file);
  }
  bool OpenFoundHeld(int error) override { return calls_.OpenFoundHeld(error); }
  int Info(FileHandle file, FileInfo& info) override { return calls_.Info(file, info); }
  int InfoOfName(const std::string& path, FileInfo& info) override {
    return calls_.InfoOfName(path, info);
  }
  int InfoOfTarget(const std::string& path, FileInfo& info) override {
    return calls_.InfoOfTarget(path, info);
  }
  int ReadLink(const std::string& path, std::string& target) override {
    return calls_.ReadLink(path, target);
  }
  int Read(FileHandle file, char* buffer, std::size_t size, std::size_t& got) override {
    return calls_.Read(file, buffer, size, got);
  }
  int Write(FileHandle file, std::string_view bytes) override { return calls_.Write(file, bytes); }
  int WriteSome(FileHandle file, std::string_view bytes, std::size_t& put) override {
    return calls_.WriteSome(file, bytes, put);
  }
  int Seek(FileHandle file, std::int64_t offset, std::int64_t& at) override {
    return calls_.Seek(file, offset, at);
  }
  int SetLength(FileHandle file, std::int64_t length) override {
    return calls_.SetLength(file, length);
  }
  int Sync(FileHandle) override { return 0; }
  int SetModeAndGroup(FileHandle file, unsigned mode, std::int64_t group) override {
    return calls_.SetModeAndGroup(file, mode, group);
  }
  int Lock(FileHandle file) override { return calls_.Lock(file); }
  int Close(FileHandle file) override { return calls_.Close(file); }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    return calls_.Rename(from, to, replace);
  }
  bool RenameFoundHeld(int error) override { return calls_.RenameFoundHeld(error); }
  int Remove(const std::string& path) override { return calls_.Remove(path); }
  int MakeDirectory(const std::string& path) override { return calls_.MakeDirectory(path); }
  int SyncDirectory(const std::string&) override { return 0; }
  int List(const std::string& directory, std::vector<std::string>& names) override {
    return calls_.List(directory, names);
  }
  bool ProcessRuns(long process) override { return calls_.ProcessRuns(process); }
  long ProcessId() override { return calls_.ProcessId(); }
  long UserId() override { return calls_.UserId(); }

private:
  FileCalls& calls_;
};

} // namespace gh
