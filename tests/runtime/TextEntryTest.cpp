// What the host hears of the console: the typed line being waited for, and the standard
// output drawn on the screen.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "host/PcKeys.h"
#include "platform/Machine.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "runtime/LineInput.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

using namespace test;

// A host with an on-screen keyboard shows it exactly while a line is typed.
TEST(TextEntry, IsOnFromThePromptUntilEnterAndStaysOnThroughRedoFromStart) {
  MachineOptions paced;
  paced.pollRate = 100; // time passes while the entry waits
  TestMachine pc(paced);
  FileChannels channels(pc.machine.files());
  Console console(pc.machine, channels);
  console.SetScreenMode(Console::kMode640x480);
  pc.host.QueueText("Bo", 0.5);
  pc.host.QueueKey(scan::kEnter, 1.0);
  pc.host.QueueText(",", 1.5); // a value with a comma after it: asked for again
  pc.host.QueueKey(scan::kEnter, 2.0);
  pc.host.QueueText("Al", 2.5);
  pc.host.QueueKey(scan::kEnter, 3.0);

  EXPECT_EQ(LineInput(console, "Name: "), "Bo");
  const auto& once = pc.host.textEntryChanges();
  ASSERT_EQ(once.size(), 2u);
  EXPECT_TRUE(once[0].active);
  EXPECT_LT(once[0].at, 0.5) << "on before the first key";
  EXPECT_FALSE(once[1].active);
  EXPECT_GE(once[1].at, 1.0) << "off only after Enter";
  EXPECT_LT(once[1].at, 1.1);

  EXPECT_EQ(LineInput(console, "Name: "), "Al");
  const auto& twice = pc.host.textEntryChanges();
  ASSERT_EQ(twice.size(), 4u) << "on through the redo, off after the accepted line";
  EXPECT_TRUE(twice[2].active);
  EXPECT_LT(twice[2].at, 1.5);
  EXPECT_FALSE(twice[3].active);
  EXPECT_GE(twice[3].at, 3.0);
}

// The teletype's bytes reach the host as UTF-8 text, line ends kept.
TEST(ConsoleEcho, TeletypeTextReachesTheHostAsUtf8) {
  TestMachine pc;
  FileChannels channels(pc.machine.files());
  Console console(pc.machine, channels);
  console.SetScreenMode(Console::kMode640x480);
  console.WriteTeletype("Gr\x81\xE1 \x02\r\n\xC9\xCD\xBB");
  EXPECT_EQ(pc.host.consoleEcho(), "Gr\u00FC\u00DF \u263B\r\n\u2554\u2550\u2557");
  console.PrintText("not standard output", true);
  EXPECT_EQ(pc.host.consoleEcho(), "Gr\u00FC\u00DF \u263B\r\n\u2554\u2550\u2557")
      << "only what the program wrote to standard output";
}

} // namespace
} // namespace gh
