// The fatal report on the screen or standard output, the errors' log lines, and *Break*.
// SPDX-License-Identifier: MIT
#include "runtime/FatalReport.h"

#include <cstdio>

#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "runtime/FileChannels.h"

namespace gh {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kPrompt = "Hit any key to return to system";
// The pause before the key wait, in machine services (a few milliseconds each), so that a
// key already on its way when the error struck does not end the wait.
constexpr int kPauseServices = 100;

bool IsInternal(const RuntimeError& error) {
  return error == ErrorCode::OutOfStackSpace || error == ErrorCode::StringSpaceCorrupt;
}

// Puts text where the program's standard output goes: the screen on a console, otherwise
// the redirected stream.
void WriteStandardOutput(Console& console, std::string_view text) {
  Machine& machine = console.machine();
  if (machine.ConsoleIsTerminal()) {
    console.WriteTeletype(text);
  } else {
    machine.WriteStandardOutput(text);
  }
}

// The common ending: files closed, on a console the wait for a fresh key, then the end.
[[noreturn]] void EndAfterReport(Console& console) {
  Machine& machine = console.machine();
  console.channels().CloseAll();
  if (machine.ConsoleIsTerminal()) {
    console.WriteTeletype(kCrLf);
    console.WriteTeletype(kPrompt);
    for (int i = 0; i < kPauseServices; ++i) {
      machine.IdleBriefly();
    }
    // Keys typed before this point are thrown away; only a new press ends the wait.
    machine.Service();
    Keyboard& keyboard = machine.keyboard();
    keyboard.Flush();
    keyboard.TakeBreak();
    std::uint64_t pressesBefore = keyboard.pressCount();
    while (keyboard.pressCount() == pressesBefore) {
      machine.IdleUntilTick();
    }
    keyboard.Flush(); // the key is not echoed, nor left for anyone
    console.WriteTeletype(kCrLf);
  }
  console.EndProgram();
}

std::string PlaceText(ErrorPlace place) {
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", place.segment, place.offset);
  return address;
}

} // namespace

std::string ErrorLogLine(const RuntimeError& error, std::string_view outcome) {
  std::string line = "glimmerhunter: ";
  line += error.message();
  line += " at ";
  line += PlaceText(error.place());
  if (!error.file().empty()) {
    line += " in ";
    line += error.file();
  }
  line += "; ";
  line += outcome;
  line += '\n';
  return line;
}

void LogError(Console& console, const RuntimeError& error, std::string_view outcome) {
  console.machine().WriteStandardError(ErrorLogLine(error, outcome));
}

std::string FatalReportText(const RuntimeError& error) {
  std::string text(kCrLf);
  text += error.message();
  if (error.IsOrdinary() || IsInternal(error)) {
    // Errors carry no line numbers, so the place is the module and address alone.
    text += " in line No line number in module ";
    text += kModuleName;
    text += " at address ";
    text += PlaceText(error.place());
  }
  text += kCrLf;
  return text;
}

void ReportFatalError(Console& console, const RuntimeError& error) {
  WriteStandardOutput(console, FatalReportText(error));
  EndAfterReport(console);
}

void ReportBreak(Console& console) {
  console.machine().keyboard().Flush();
  WriteStandardOutput(console, "*Break*");
  EndAfterReport(console);
}

} // namespace gh
