// The run-time's file channels 1-255 over the DOS file services, raising run-time errors.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DosFiles.h"
#include "runtime/RuntimeError.h"

namespace gh {

namespace place {
// The part of the program in the fatal report's places (SSSS:OOOO) that the file channels
// (offsets 0100h-01FFh) and the records read and written on them (0200h-02FFh) raise from.
inline constexpr std::uint16_t kFilesSegment = 0x1000;
} // namespace place

// How a channel opens its file.
enum class FileMode {
  Input,  // read only; a missing file is "File not found"
  Output, // create or truncate for writing
  Binary, // read/write, created empty when missing; falls back to write-only, then read-only
  // Write only, the old bytes kept until written over. A missing file is made as a Replace
  // makes it, so that it never exists without its content.
  Update,
  // Written to a new file beside the named one, under a name no other file has; Close
  // flushes it to the disk and renames it over the named file, so the old content stays
  // whole until then. Files that saves stopped half-way left behind are removed first.
  // Where the directory takes no new file, the open fails and the old file stays as it is.
  Replace,
};

// The run-time error code for a failure of the DOS file services.
ErrorCode ErrorCodeFor(DosError error);

// The run-time's file channels 1-255 over the emulated PC's DOS file services.
// Every failure is raised as a RuntimeError with the run-time's message.
class FileChannels {
public:
  static constexpr int kMaxChannel = 255;

  explicit FileChannels(DosFiles& dos);
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  // "File already open" when the channel is busy, or when opening for writing a file
  // that is open on another channel.
  void Open(int channel, const std::string& fileName, FileMode mode);
  // The lowest free channel; "Too many files" when none is free.
  int LowestFree() const;
  bool InUse(int channel) const;
  // Closes the file and frees the channel. A Replace channel's file takes the place of the
  // named file here.
  void Close(int channel);
  // Closes every file and frees every channel; raises nothing. A pending Replace is dropped
  // and its temporary file removed.
  void CloseAll();

  // Reads up to size bytes at the current position; returns how many were read
  // (fewer at the end of the file).
  std::size_t Read(int channel, std::uint8_t* buffer, std::size_t size);
  // A write that fails, or writes fewer bytes ("Disk full"), closes the file first.
  void Write(int channel, std::string_view bytes);
  // Cuts the file to length bytes; a failure closes the file as a failed write does.
  void Truncate(int channel, std::int64_t length);
  // Moves to a 0-based absolute byte offset.
  void Seek(int channel, std::int64_t offset);
  std::int64_t Length(int channel);

private:
  struct Channel {
    bool inUse = false;
    FileMode mode = FileMode::Input;
    DosHandle handle = -1;
    std::string fileName;        // the file as named on Open
    std::string replacementName; // Replace only: the new file written
    std::int64_t written = 0;    // bytes written since the open
  };

  Channel& OpenChannel(int channel, ErrorPlace place);
  static void CheckNumber(int channel, ErrorPlace place);
  bool OpenForWritingElsewhere(int channel, const std::string& fileName);
  DosOpenResult OpenReplacement(Channel& slot, const std::string& fileName);
  void CloseReplacement(Channel& slot);
  // Closes the channel's file (dropping a pending replacement) and frees the channel.
  DosError Release(Channel& slot);
  void Free(Channel& slot);
  [[noreturn]] void FailWrite(Channel& slot, DosError error, ErrorPlace place);

  // The DOS file services, with each use counted.
  DosFiles& Dos() {
    dos_.NoteUse();
    return dos_;
  }

  DosFiles& dos_;
  std::array<Channel, kMaxChannel + 1> channels_{}; // index = channel number; 0 unused
  int openCount_ = 0;
};

} // namespace gh
