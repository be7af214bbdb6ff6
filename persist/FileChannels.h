#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gh {

class DosFiles;

// How a channel opens its file.
enum class FileMode {
  Input,  // read only; a missing file is "File not found"
  Output, // create or truncate for writing
  Binary, // read/write, created empty when missing; falls back to write-only, then read-only
};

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
  void Close(int channel);
  void CloseAll();

  // Reads up to size bytes at the current position; returns how many were read
  // (fewer at the end of the file).
  std::size_t Read(int channel, std::uint8_t* buffer, std::size_t size);
  void Write(int channel, std::string_view bytes);
  // Moves to a 0-based absolute byte offset.
  void Seek(int channel, std::int64_t offset);
  std::int64_t Length(int channel);
};

} // namespace gh
