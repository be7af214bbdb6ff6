#pragma once

#include <filesystem>
#include <string>

namespace gh {

// A new folder under the system's temporary folder, its name starting with stem; false with
// the reason. POSIX's mkdtemp() in FileAccess.cpp, Windows' calls in FileAccessWindows.cpp.
bool MakeScratchFolder(const std::string& stem, std::filesystem::path& made, std::string& failure);

} // namespace gh
