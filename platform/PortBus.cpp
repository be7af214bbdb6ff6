// The I/O port space's implementation: claimed ranges, the floating bus, watchers and a trace.
// SPDX-License-Identifier: MIT
#include "platform/PortBus.h"

#include <cstdio>

namespace gh {

// Routes each port access to the first range that claims the port, and counts, traces and shows it
// to the watcher on the way. Read must ask the handler first, since the value is its answer. Write
// reports first, so accesses a handler makes in turn are recorded after the one that caused them.
PortBus::PortBus(const std::string& tracePath) {
  if (tracePath.empty()) {
    return;
  }
  // Binary mode keeps line ends as a bare newline.
  trace_.reset(std::fopen(tracePath.c_str(), "ab"));
}

void PortBus::Map(std::uint16_t first, std::uint16_t last, PortHandler& handler) {
  ranges_.push_back(Range{first, last, &handler});
}

PortHandler* PortBus::Find(std::uint16_t port) const {
  for (const Range& range : ranges_) {
    if (port >= range.first && port <= range.last) {
      return range.handler;
    }
  }
  return nullptr;
}

std::uint8_t PortBus::Read(std::uint16_t port) {
  ++accesses_;
  PortHandler* handler = Find(port);
  const std::uint8_t value = handler ? handler->In(port) : kFloatingBus;
  if (trace_) {
    Trace("in", port, value);
  }
  if (watcher_) {
    watcher_->OnPortAccess(false, port, value);
  }
  return value;
}

void PortBus::Write(std::uint16_t port, std::uint8_t value) {
  ++accesses_;
  if (trace_) {
    Trace("out", port, value);
  }
  if (watcher_) {
    watcher_->OnPortAccess(true, port, value);
  }
  if (PortHandler* handler = Find(port)) {
    handler->Out(port, value);
  }
}

void PortBus::Trace(const char* direction, std::uint16_t port, std::uint8_t value) {
  // The longest line, "out FFFF FF" with its newline, takes 12 characters and a terminator, so
  // length stays within the buffer.
  char line[16];
  const int length = std::snprintf(line, sizeof line, "%s %04X %02X\n", direction,
                                   static_cast<unsigned>(port), static_cast<unsigned>(value));
  std::fwrite(line, 1, static_cast<std::size_t>(length), trace_.get());
}

void PortBus::FlushTrace() {
  if (trace_) {
    std::fflush(trace_.get());
  }
}

} // namespace gh
