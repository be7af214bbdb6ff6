// The emulated PC's I/O port space, the devices' handlers on it, and its watchers.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace gh {

// A device's side of the I/O bus: byte-wide reads and writes of the ports it decodes.
// Handlers see the absolute port number.
class PortHandler {
public:
  virtual ~PortHandler() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

// Sees every access on the bus, after the device has answered a read and before it takes a
// write.
class PortWatcher {
public:
  virtual ~PortWatcher() = default;
  virtual void OnPortAccess(bool write, std::uint16_t port, std::uint8_t value) = 0;
};

// The emulated PC's I/O port space. Each device claims port ranges; a read of a port that
// no device decodes returns FFh (the floating bus), a write to one goes nowhere.
class PortBus {
public:
  static constexpr std::uint8_t kFloatingBus = 0xFF;

  // tracePath: when not empty, every access is appended to that file as one line
  // "out PPPP VV" or "in PPPP VV". A file that cannot be opened leaves the bus untraced.
  explicit PortBus(const std::string& tracePath = {});
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Gives the ports first..last to handler. A range that overlaps one mapped earlier is
  // shadowed there by the earlier handler.
  void Map(std::uint16_t first, std::uint16_t last, PortHandler& handler);

  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

  bool tracing() const { return trace_ != nullptr; }
  // Port accesses so far: the machine knows from it when a poll touched a device.
  std::uint64_t accesses() const { return accesses_; }
  // Shows every access to watcher from now on (null for none); it must outlive the bus or be
  // taken away first.
  void Watch(PortWatcher* watcher) { watcher_ = watcher; }
  // Pushes buffered trace lines out to the file.
  void FlushTrace();

private:
  struct Range {
    std::uint16_t first;
    std::uint16_t last;
    PortHandler* handler;
  };

  PortHandler* Find(std::uint16_t port) const;
  void Trace(const char* direction, std::uint16_t port, std::uint8_t value);

  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::vector<Range> ranges_;
  std::unique_ptr<std::FILE, CloseFile> trace_;
  PortWatcher* watcher_ = nullptr;
  std::uint64_t accesses_ = 0;
};

} // namespace gh
