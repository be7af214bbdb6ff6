// The fatal error report: its text, where it goes, the key wait and the end of the program.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/PcKeys.h"
#include "platform/Keyboard.h"
#include "platform/ProgramExit.h"
#include "platform/Vga.h"
#include "runtime/Console.h"
#include "runtime/FatalReport.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

using namespace test;

const std::string kPrompt = "Hit any key to return to system";

struct TextCase {
  RuntimeError error;
  std::string text;
};

TEST(FatalReportText, LaysOutMessageModuleAndAddress) {
  const std::vector<TextCase> cases = {
      {RuntimeError(ErrorCode::FileNotFound, {0x1A2C, 0x00B6}),
       "\r\nFile not found in line No line number in module GLIMHUNT at address 1A2C:00B6\r\n"},
      {RuntimeError(ErrorCode::IllegalFunctionCall, {0xBEEF, 0x0A0B}),
       "\r\nIllegal function call in line No line number in module GLIMHUNT at address "
       "BEEF:0A0B\r\n"},
      // The two internal errors carry the same place.
      {RuntimeError(ErrorCode::OutOfStackSpace),
       "\r\nOut of stack space in line No line number in module GLIMHUNT at address "
       "0000:0000\r\n"},
      {RuntimeError(ErrorCode::StringSpaceCorrupt, {0xFFFF, 0x0001}),
       "\r\nString space corrupt in line No line number in module GLIMHUNT at address "
       "FFFF:0001\r\n"},
      // Ordinary codes without a message of their own still have a place.
      {RuntimeError(1, {0x0010, 0x0020}),
       "\r\nUnprintable error in line No line number in module GLIMHUNT at address "
       "0010:0020\r\n"},
      {RuntimeError(255, {0x0010, 0x0020}),
       "\r\nUnprintable error in line No line number in module GLIMHUNT at address "
       "0010:0020\r\n"},
      // Other codes are neither ordinary nor internal: the message alone.
      {RuntimeError(300, {0x0010, 0x0020}), "\r\nUnprintable error\r\n"},
      {RuntimeError(0), "\r\nUnprintable error\r\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.error.code());
    EXPECT_EQ(FatalReportText(c.error), c.text);
  }
}

class FatalReport : public ::testing::Test {
protected:
  FatalReport() {
    console.SetScreenMode(Console::kMode640x480);
    console.SetColor(14);
  }

  // Runs an ending and returns the exit status it ends with.
  int StatusOf(const std::function<void()>& ending) {
    try {
      ending();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  // Opens a file on a channel, to see that the ending closes it through the channel table.
  void OpenAFile() {
    const std::filesystem::path file = scratch.path() / "open.txt";
    std::ofstream(file) << "x";
    channels.Open(4, file.string(), FileMode::Input);
    ASSERT_EQ(pc.machine.files().OpenCount(), 1u);
  }

  // The last picture shown, which is what the player saw while the report waited.
  std::string ShownRow(int row) {
    std::string text = ReadRow(ScreenImage(pc.host.lastFrame()), row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  TestMachine pc;
  FileChannels channels{pc.machine.files()};
  Console console{pc.machine, channels};
  ScratchDirectory scratch;
  const RuntimeError missingFile{ErrorCode::FileNotFound, {0x1A2C, 0x00B6}};
};

TEST_F(FatalReport, RedirectedGoesToStandardOutputAndEndsAtOnce) {
  pc.host.SetConsoleIsTerminal(false);
  OpenAFile();
  pc.host.QueueKey(scan::kEnter, 0.5);
  const std::uint64_t framesBefore = pc.host.presentCount();

  EXPECT_EQ(StatusOf([&] { ReportFatalError(console, missingFile); }), 0);

  EXPECT_EQ(pc.host.standardOutput(), FatalReportText(missingFile));
  EXPECT_EQ(pc.host.consoleEcho(), "") << "nothing was drawn to echo";
  EXPECT_EQ(pc.host.MonotonicSeconds(), 0.0) << "no pause, no key wait";
  EXPECT_EQ(pc.host.presentCount(), framesBefore) << "nothing is drawn";
  EXPECT_EQ(pc.machine.files().OpenCount(), 0u);
  EXPECT_FALSE(channels.InUse(4));
  EXPECT_EQ(pc.vga().mode(), VideoMode::StartUp);
}

TEST_F(FatalReport, OnTheConsoleItIsDrawnAtTheCursorAndWaitsForAKeyTypedAfterThePrompt) {
  pc.host.SetConsoleIsTerminal(true);
  OpenAFile();
  console.Locate(5, 7);
  console.PrintText("abc", false);
  // Typed before the prompt: one waiting in the buffer, one during the pause before the wait.
  pc.machine.keyboard().Press({'x', 0x2D});
  pc.host.QueueText("y", 0.05);
  pc.host.QueueKey(scan::kEnter, 2.0);

  EXPECT_EQ(StatusOf([&] { ReportFatalError(console, missingFile); }), 0);

  EXPECT_GE(pc.host.MonotonicSeconds(), 2.0) << "an earlier key ended the wait";
  EXPECT_LT(pc.host.MonotonicSeconds(), 2.05);
  EXPECT_EQ(pc.host.standardOutput(), "");
  // A host that keeps a log gets the report as drawn, with the prompt and its line ends.
  EXPECT_EQ(pc.host.consoleEcho(), FatalReportText(missingFile) + "\r\n" + kPrompt + "\r\n");
  EXPECT_EQ(ShownRow(5), "      abc");
  EXPECT_EQ(ShownRow(6),
            "File not found in line No line number in module GLIMHUNT at address 1A2C:00B6");
  EXPECT_EQ(ShownRow(7), "");
  EXPECT_EQ(ShownRow(8), kPrompt);
  EXPECT_EQ(pc.machine.files().OpenCount(), 0u);
  EXPECT_FALSE(channels.InUse(4));
  EXPECT_EQ(pc.vga().mode(), VideoMode::StartUp);
}

TEST_F(FatalReport, OnTheConsoleAtTheFootOfTheScreenTheWindowScrolls) {
  pc.host.SetConsoleIsTerminal(true);
  console.Locate(30, 1);
  console.PrintText("last row", false);
  console.Locate(1, 1);
  console.PrintText("top row", false);
  console.Locate(30, 9);
  pc.host.QueueKey(scan::kEscape, 1.0);

  EXPECT_EQ(StatusOf([&] { ReportFatalError(console, missingFile); }), 0);

  // CR LF, message, CR LF, CR LF, prompt: each line feed from row 30 or 29 scrolls.
  EXPECT_EQ(ShownRow(1), "");
  EXPECT_EQ(ShownRow(26), "");
  EXPECT_EQ(ShownRow(27),
            "File not found in line No line number in module GLIMHUNT at address 1A2C:00B6");
  EXPECT_EQ(ShownRow(28), "");
  EXPECT_EQ(ShownRow(29), kPrompt);
  EXPECT_EQ(ShownRow(30), "last row") << "the row below the window never scrolls";
}

TEST_F(FatalReport, BreakIsWrittenAfterTheTypedTextAndDiscardsWaitingKeys) {
  pc.host.SetConsoleIsTerminal(true);
  console.Locate(15, 30);
  console.PrintText("BOB", false);
  pc.machine.keyboard().OnBreak(true); // the Ctrl+C that caused it, still in the buffer
  pc.machine.keyboard().Press({'z', 0x2C});
  pc.host.QueueKey(scan::kEnter, 1.0);

  EXPECT_EQ(StatusOf([&] { ReportBreak(console); }), 0);

  EXPECT_GE(pc.host.MonotonicSeconds(), 1.0);
  EXPECT_EQ(ShownRow(15), std::string(29, ' ') + "BOB*Break*");
  EXPECT_EQ(pc.host.consoleEcho(), "*Break*\r\n" + kPrompt + "\r\n");
  EXPECT_EQ(ShownRow(16), kPrompt);
}

TEST_F(FatalReport, BreakRedirectedGoesToStandardOutputAndEndsAtOnce) {
  pc.host.SetConsoleIsTerminal(false);
  OpenAFile();

  EXPECT_EQ(StatusOf([&] { ReportBreak(console); }), 0);

  EXPECT_EQ(pc.host.standardOutput(), "*Break*");
  EXPECT_EQ(pc.host.MonotonicSeconds(), 0.0);
  EXPECT_EQ(pc.machine.files().OpenCount(), 0u);
  EXPECT_FALSE(channels.InUse(4));
}

} // namespace
} // namespace gh
