// The system's side of the start-up: the arguments, the executable's path, a parent console.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gh {

// The command line's arguments after the program's name, as UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Where the running program's file is; empty when the system does not say.
std::filesystem::path ExecutablePath();

// On Windows, whose programs of the Windows subsystem start with no console: the console of
// the program that started this one (a command prompt's), if it has one, for the standard
// output and error that lead nowhere; those redirected to a file or a pipe stay so. Nothing
// elsewhere, where the streams are there from the start.
void UseParentConsole();

} // namespace gh
