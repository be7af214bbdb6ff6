// The console services the game uses for screen, keyboard and clock, and the program's END.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "platform/PollUse.h"

namespace gh {

// Positions held as floating-point values become whole numbers by rounding to the nearest,
// halves to the even neighbour (40.5 -> 40, 39.5 -> 40).
std::int16_t RoundPosition(double value);

class Console;
class FileChannels;
class Machine;

// A whole number drawn uniformly from 0 to n - 1: the next random value times n, rounded down.
std::int32_t RandomBelow(Console& console, double n);

// The console services the game uses for screen, keyboard and clock, and the END that closes
// the program's file channels.
class Console {
public:
  static constexpr int kMode320x200 = 0x13;
  static constexpr int kMode640x480 = 0x12;

  // The channels must outlive the console.
  Console(Machine& machine, FileChannels& channels);

  // No effect at all when the mode is already current.
  void SetScreenMode(int mode);
  void ClearScreen();
  // "Illegal function call" outside the grid; the cursor then stays where it was.
  void Locate(int row, int column);
  // "Illegal function call" outside the mode's colours; the colour then stays.
  void SetColor(int colour);
  void PrintText(std::string_view text, bool lineEnd);
  // Sign position, digits, one blank; always followed by a line end.
  void PrintNumber(std::int32_t value);
  // Empty when no key waits; otherwise one character, or code 0 and the scan code.
  // One poll of the machine's pace; a loop that only waits for a key says so with
  // PollUse::KeyWait, which lets the machine sleep between host events.
  std::string ReadKey(PollUse use = PollUse::Paced);
  // Waits n seconds in clock ticks (18 for n = 1), ending at once at a new key press.
  void SleepSeconds(std::int32_t seconds);
  float TimerSeconds();
  void SeedRandom(double seed);
  // Uniform in [0, 1).
  float Random();
  // Closes every file channel, restores the start-up display mode and ends with status 0.
  [[noreturn]] void EndProgram();

  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int colour() const { return colour_; }
  int rows() const;
  int columns() const;
  Machine& machine() { return machine_; }
  FileChannels& channels() { return channels_; }

  // A line end: next row, scrolling the text window when the cursor is at its foot.
  void LineEnd();
  // Draws bytes at the cursor as DOS standard output shows them on this screen: CR goes
  // to column 1, LF one row down (scrolling the window) in the same column, and the other
  // characters are drawn in light grey; the foreground colour is left as it is.
  void WriteTeletype(std::string_view bytes);

private:
  // Draws one character at the cursor, first doing the line end a pending wrap asks for.
  void PutCharacter(std::uint8_t code, std::uint8_t colour);

  Machine& machine_;
  FileChannels& channels_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int colour_ = 7;
  std::mt19937 random_;
};

} // namespace gh
