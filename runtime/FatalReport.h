// The report of a run-time error that ends the program, its log line, and *Break*.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "runtime/Console.h"
#include "runtime/RuntimeError.h"

namespace gh {

// The program's module name in the report, exactly 8 characters.
inline constexpr std::string_view kModuleName = "GLIMHUNT";
static_assert(kModuleName.size() == 8, "the report's module name has exactly 8 characters");

// The report of a run-time error, from the CR LF before it to the CR LF after it.
std::string FatalReportText(const RuntimeError& error);

// One line about an error for standard error: its message, place and file (when it has one),
// then what follows it, for instance "glimmerhunter: Disk full at 1000:0150 in Tmp.Dat; the
// program ends". The report on the screen stays as it is; these lines keep an earlier cause
// that a later error's report would hide.
std::string ErrorLogLine(const RuntimeError& error, std::string_view outcome);
// Writes that line on the program's standard error.
void LogError(Console& console, const RuntimeError& error, std::string_view outcome);

// Reports a run-time error that nothing caught and ends the program (exit status 0).
// On a console the report is drawn on the game screen and waits for a key typed after its
// prompt; with standard input or output redirected it goes to standard output and the
// program ends at once.
[[noreturn]] void ReportFatalError(Console& console, const RuntimeError& error);

// Ends the program after Ctrl+C or Ctrl+Break: "*Break*" at the cursor, then the same
// ending as the fatal report.
[[noreturn]] void ReportBreak(Console& console);

} // namespace gh
