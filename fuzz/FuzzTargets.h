// The fuzz targets, one function each, as the fuzz build and the committed inputs' test run them.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

// The fuzz targets, one function each. Each takes one input as libFuzzer hands it over and
// returns 0; a fault shows up as a crash, a sanitizer report or a broken rule (which aborts
// with a line on standard error). The fuzz build makes an executable of each (Entry.cpp);
// the tests run the committed inputs through them. The list of them is fuzz/CMakeLists.txt's.
namespace gh::fuzz {

// The data-file record reader and writer: the file's bytes read as each of the game's three
// records, and what was read written back and read again.
int Records(const std::uint8_t* data, std::size_t size);
// A sound file's bytes played twice by the sound player on the emulated Sound Blaster, the
// card then left to play them out.
int SoundFiles(const std::uint8_t* data, std::size_t size);
// A BLASTER value read by the game's reader and by the emulated card's, then a short sound
// played on a machine set up with it.
int BlasterSettings(const std::uint8_t* data, std::size_t size);
// A title picture's bytes loaded into the frame buffer.
int Pictures(const std::uint8_t* data, std::size_t size);
// The line input's value rule on the bytes as a line, then the bytes typed as keys into the
// line input itself.
int LineInput(const std::uint8_t* data, std::size_t size);

// A settings file's text: values in range, one-line problems, comments and blanks added
// everywhere change no value, and the values written back in place read back.
int SettingsText(const std::uint8_t* data, std::size_t size);
// The command line's arguments, one a line: a refusal always says why, a value taken is in
// range, and the same words are read alike every time.
int CommandLine(const std::uint8_t* data, std::size_t size);
// A replay file's bytes read: refused with the byte it found wrong, or read, written back and
// read again as the same replay.
int ReplayFiles(const std::uint8_t* data, std::size_t size);
// A replay's bytes, their sections' checksums made good, played headless with the game's own
// files as --verify plays them: every run ends within its replay's bounds, which libFuzzer's
// -timeout holds it to (a hang is a fault like a crash).
int ReplayRuns(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name; // also the name of its corpus and regression folders
  int (*run)(const std::uint8_t* data, std::size_t size);
};
// For test names and failure messages.
inline void PrintTo(const Target& target, std::ostream* out) {
  *out << target.name;
}

// Every target, in the order of the build's list (fuzz/CMakeLists.txt).
inline constexpr Target kTargets[] = {
#define GH_FUZZ_TARGET_ENTRY(name) {#name, name},
#include "FuzzTargetList.inc"
#undef GH_FUZZ_TARGET_ENTRY
};

} // namespace gh::fuzz
