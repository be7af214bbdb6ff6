// The desktop tests' Windows program under Wine, each run in a prefix and home of its own.
// SPDX-License-Identifier: MIT
#pragma once

// The desktop tests' Windows program under Wine, each run in a prefix and home of its own.
#include <filesystem>
#include <string>
#include <vector>

#include "RunningGame.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace gh::test {

// The Windows build's unpacked zip: the folder that holds glimmerhunter.exe and data\; empty
// when there is none.
std::filesystem::path WindowsPackageFolder();
// Its glimmerhunter.exe.
std::filesystem::path WindowsProgram();
// The prefix each run starts from a copy of, made once by make windows.
std::filesystem::path WineTemplate();
// The user folders (Desktop, Documents, Pictures, AppData, ...) of a prefix that are no real
// folders of its own: links to a home, say, which Wine makes by default.
std::vector<std::string> UserFoldersNotItsOwn(const std::filesystem::path& prefix);

// A Wine prefix (a copy of the template, made at once), home and temporary folder of a
// test's own, in a scratch folder (tests/wine/run-under-wine.sh): gone with the object, once
// its Wine processes have ended.
class WineRun {
public:
  WineRun();
  ~WineRun();
  WineRun(const WineRun&) = delete;
  WineRun& operator=(const WineRun&) = delete;

  // False (with the test failed) when the prefix could not be made.
  bool ready() const { return ready_; }
  std::filesystem::path prefix() const { return scratch_.path() / "prefix"; }
  // A folder of the prefix's one user (C:\users\<name>\<inside>); empty when there is not one.
  std::filesystem::path UserFolder(const std::filesystem::path& inside) const;
  // Where the program keeps its settings: %APPDATA%\Glimmerhunter\settings.ini.
  std::filesystem::path SettingsFile() const;
  void WriteSettings(const std::string& text) const;
  // The desktop's DPI, as the display settings set it, for the programs started after.
  bool SetDpi(int dpi) const;
  // The unpacked program in this prefix with these arguments, as RunningGame starts it with
  // Setup().
  std::vector<std::string> Command(const std::vector<std::string>& arguments) const;
  RunningGame::Setup Setup() const;
  // Another Windows program (a path, or one of Wine's own: reg) and its arguments in this
  // prefix, with no display, as RunProgram or ChildProgram start it.
  ProgramStart Under(const std::vector<std::string>& words) const;
  // The same as a shell's command line: a Windows command line (cmd /c ...) in this prefix.
  std::string UnderShell(const std::string& command) const;
  // Waits until the prefix's Wine processes are gone.
  bool Wait() const;

private:
  bool Run(const std::vector<std::string>& words) const;

  ScratchDirectory scratch_;
  bool ready_ = false;
};

} // namespace gh::test
