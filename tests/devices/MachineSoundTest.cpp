// The machine's sound devices: the card where BLASTER says, the beep, and the port trace.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/PcSpeaker.h"
#include "platform/PortBus.h"
#include "platform/SoundBlaster.h"
#include "support/ScratchDirectory.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

// Builds whole machines on a headless host and checks their sound side from outside: which ports a
// card answers on, what the beep leaves in the captured audio, and what the port trace writes.
// Settings reach a machine through the host's environment or through MachineOptions, and each test
// puts them in place before constructing the Machine. The host is declared first, so it outlives
// the machine that refers to it.
MachineOptions Unthrottled() {
  MachineOptions options;
  options.pollRate = 0.0;
  return options;
}

// Resets the DSP at base and tells whether a card answered.
bool CardAnswersAt(Machine& machine, std::uint16_t base) {
  // A 1 followed by a 0 resets the DSP, which then offers AAh at base + 0Ah. Where no card is
  // mapped the read returns the floating bus value and the comparison fails. A card that is
  // present gets reset by the probe.
  machine.ports().Write(static_cast<std::uint16_t>(base + 0x06), 0x01);
  machine.ports().Write(static_cast<std::uint16_t>(base + 0x06), 0x00);
  return machine.ports().Read(static_cast<std::uint16_t>(base + 0x0A)) == 0xAA;
}

TEST(MachineSound, TheCardSitsWhereBlasterSays) {
  {
    HeadlessHost host;
    Machine machine(host, Unthrottled());
    EXPECT_EQ(machine.Environment("BLASTER"), std::string(Machine::kDefaultBlaster));
    EXPECT_TRUE(CardAnswersAt(machine, 0x220));
  }
  {
    HeadlessHost host;
    host.SetEnvironment("BLASTER", "A240 I7 D3");
    Machine machine(host, Unthrottled());
    EXPECT_TRUE(CardAnswersAt(machine, 0x240));
    EXPECT_FALSE(CardAnswersAt(machine, 0x220));
    EXPECT_EQ(machine.soundCard().basePort(), 0x240);
  }
  {
    HeadlessHost host;
    host.SetEnvironment("BLASTER", ""); // passed through, names nothing: the usual card
    Machine machine(host, Unthrottled());
    EXPECT_EQ(machine.Environment("BLASTER"), std::string());
    EXPECT_TRUE(CardAnswersAt(machine, 0x220));
  }
}

TEST(MachineSound, BeepSoundsAShortToneNear800Hz) {
  HeadlessHost host;
  host.SetAudioRate(48000);
  Machine machine(host, Unthrottled());
  machine.Beep();
  EXPECT_TRUE(machine.speaker().sounding());
  // The run lasts longer than the tone, so the capture holds both its start and its end.
  test::RunMachineFor(machine, 0.4);
  EXPECT_FALSE(machine.speaker().sounding());

  const auto& pcm = host.capturedAudio();
  std::size_t first = 0, last = 0, crossings = 0;
  bool loud = false;
  // Samples are interleaved left and right, so frame k starts at 2 * k and only the left side is
  // measured. The bound on k + 1 keeps the look at the next frame inside the buffer.
  for (std::size_t k = 0; k + 1 < pcm.size() / 2; ++k) {
    if (std::abs(pcm[2 * k]) > 2000) {
      if (!loud) {
        first = k;
        loud = true;
      }
      last = k;
    }
    if (loud && (pcm[2 * k] < 0) != (pcm[2 * k + 2] < 0)) {
      ++crossings;
    }
  }
  // With no loud frame the duration below would be 0 and the frequency a division by zero.
  ASSERT_TRUE(loud);
  const double seconds = static_cast<double>(last - first) / 48000.0;
  EXPECT_NEAR(seconds, 0.15, 0.02);
  // A cycle changes sign twice: 240 crossings in 0.15 s are 120 cycles, or 800 Hz.
  EXPECT_NEAR(crossings / 2.0 / seconds, 800.0, 25.0);
}

TEST(MachineSound, PortTraceFromTheEnvironment) {
  const test::ScratchDirectory scratch;
  const auto file = scratch.path() / "trace.txt";
  {
    HeadlessHost host;
    host.SetEnvironment("GLIMMERHUNTER_PORT_TRACE", file.string());
    Machine machine(host, MachineOptions::FromEnvironment(host));
    machine.ports().Write(0x22C, 0xD1);
    machine.ports().Read(0x22E);
    // The file is read while the machine still exists, so the lines must have reached it by the
    // end of this call.
    machine.Service();
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 7Fh has bit 7 clear: the DSP has nothing to read. The exact match also shows that
    // construction and Service add no lines of their own.
    EXPECT_EQ(text, "out 022C D1\nin 022E 7F\n");
  }
}

// A trace file that cannot be opened is said once on the host's standard error, and the
// machine runs on untraced.
TEST(MachineSound, AnUnopenablePortTraceIsReportedThroughTheHost) {
  const test::ScratchDirectory scratch;
  // Opening a file for writing does not create its parent folder, so this path fails to open.
  const std::string file = (scratch.path() / "no such folder" / "trace.txt").string();
  HeadlessHost host;
  MachineOptions options;
  options.portTracePath = file;
  Machine machine(host, options);
  EXPECT_FALSE(machine.ports().tracing());
  EXPECT_EQ(host.standardError(), "glimmerhunter: cannot open the port trace file " + file + "\n");
}

} // namespace
} // namespace gh
