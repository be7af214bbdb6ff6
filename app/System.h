#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gh {

// The command line's arguments after the program's name, as UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Where the running program's file is; empty when the system does not say.
std::filesystem::path ExecutablePath();

} // namespace gh
