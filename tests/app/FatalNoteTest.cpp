// The note beside the screen that a fatal report about a file comes with: which file, and
// in which folder, as the game's report never says.
// SPDX-License-Identifier: MIT
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "game/Program.h"
#include "host/headless/HeadlessHost.h"
#include "platform/DosFiles.h"
#include "platform/Machine.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

struct Ending {
  std::string report; // on standard output
  std::string errors;
  std::string note;
};

// The program in the current folder, the supplied files behind it in `supplied` (none when
// empty), with its output redirected so that the report ends it at once.
Ending RunInCurrentFolder(const fs::path& supplied) {
  HeadlessHost host;
  host.SetConsoleIsTerminal(false);
  DosFiles files;
  if (!supplied.empty()) {
    files.SetReadFallback(supplied.string());
  }
  MachineOptions options;
  options.pollRate = 0.0;
  Machine machine(host, options, files);
  RunProgram(machine);
  return {host.standardOutput(), host.standardError(), host.note()};
}

TEST(FatalNote, AReportAboutAFileNamesItAndItsFolderBesideTheScreen) {
  test::ScratchDirectory scratch(fs::temp_directory_path(), test::ScratchDirectory::Enter::No);
  const fs::path player = scratch.path() / "player";
  const fs::path supplied = scratch.path() / "supplied";
  struct Case {
    const char* what;
    bool installed;      // the supplied files lie in a folder of their own
    const char* emptied; // a file made empty where it is read from
    const char* removed; // a file removed from everywhere
    std::string report;
    std::string note;
  };
  const std::string here = player.string();
  const Case cases[] = {
      {"the title picture missing", false, nullptr, "Sprite00.Pic", "File not found",
       "the game file Sprite00.Pic was not found in " + here},
      {"missing from both folders", true, nullptr, "Sprite00.Pic", "File not found",
       "the game file Sprite00.Pic was not found in " + here + " (nor in " + supplied.string() +
           ")"},
      {"an empty sound in the game folder", false, "Sound01.Snd", nullptr, "Division by zero",
       "about the game file Sound01.Snd in " + here},
      {"an empty sound where it is supplied", true, "Sound01.Snd", nullptr, "Division by zero",
       "about the game file Sound01.Snd in " + supplied.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(player);
    fs::remove_all(supplied);
    fs::create_directories(player);
    const fs::path from = c.installed ? supplied : player;
    fs::create_directories(from);
    test::CopyGameFolder(from);
    if (c.installed) {
      fs::copy_file(supplied / "Score.Dat", player / "Score.Dat");
    }
    if (c.removed != nullptr) {
      fs::remove(from / c.removed);
    }
    if (c.emptied != nullptr) {
      test::WriteBytes(from / c.emptied, "");
    }
    const fs::path previous = fs::current_path();
    fs::current_path(player);
    const Ending end = RunInCurrentFolder(c.installed ? supplied : fs::path());
    fs::current_path(previous);
    EXPECT_EQ(end.report.rfind("\r\n" + c.report + " in line No line number", 0), 0u) << end.report;
    EXPECT_EQ(end.note, c.note);
    if (std::string(c.report) == "File not found") {
      EXPECT_NE(end.errors.find("glimmerhunter: " + c.note + "\n"), std::string::npos)
          << end.errors;
    }
  }
}

} // namespace
} // namespace gh
