// The I/O port space: ports routed to their device, the floating bus, and the port trace.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/PortBus.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

// Remembers what reaches it and answers reads with the low byte of the port.
struct RecordingDevice : PortHandler {
  // An int rather than a byte, so that -1 can't be confused with a written value of 0-255.
  std::vector<std::pair<std::uint16_t, int>> seen; // port, value written or -1 for a read
  std::uint8_t In(std::uint16_t port) override {
    seen.emplace_back(port, -1);
    return static_cast<std::uint8_t>(port & 0xFF);
  }
  void Out(std::uint16_t port, std::uint8_t value) override { seen.emplace_back(port, value); }
};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PortBus, RoutesPortsToTheirDeviceAndFloatsTheRest) {
  PortBus bus;
  RecordingDevice low, high;
  bus.Map(0x220, 0x22F, low);
  // Range ends are inclusive: FFFFh is the last port, and one past it would not fit in 16 bits.
  bus.Map(0xFFF0, 0xFFFF, high);

  EXPECT_EQ(bus.Read(0x22E), 0x2E);
  bus.Write(0x220, 0x11);
  // FFh is also what an empty port gives, so the check of high.seen below is what proves the
  // device answered.
  EXPECT_EQ(bus.Read(0xFFFF), 0xFF);
  EXPECT_EQ(bus.Read(0x230), PortBus::kFloatingBus);
  bus.Write(0x21F, 0x22);

  EXPECT_EQ(low.seen, (std::vector<std::pair<std::uint16_t, int>>{{0x22E, -1}, {0x220, 0x11}}));
  EXPECT_EQ(high.seen, (std::vector<std::pair<std::uint16_t, int>>{{0xFFFF, -1}}));
}

TEST(PortBus, TraceAppendsOneLinePerAccess) {
  const test::ScratchDirectory scratch;
  const auto file = scratch.path() / "trace.txt";
  {
    std::ofstream earlier(file, std::ios::binary | std::ios::trunc);
    earlier << "earlier run\n";
  }
  {
    PortBus bus(file.string());
    RecordingDevice card;
    bus.Map(0x220, 0x22F, card);
    bus.Write(0x22C, 0xD1);
    bus.Read(0x22A);
    bus.Read(0x0388); // nothing there
    bus.Write(0x0020, 0x20);
    // The bus is still open here, so the lines must be flushed before the file is read.
    bus.FlushTrace();
    EXPECT_EQ(ReadAll(file), "earlier run\nout 022C D1\nin 022A 2A\nin 0388 FF\nout 0020 20\n");
  }
}

} // namespace
} // namespace gh
