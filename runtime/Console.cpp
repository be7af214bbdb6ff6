// The console's implementation: modes, text and numbers printed, keys, timer, random numbers.
// SPDX-License-Identifier: MIT
#include "runtime/Console.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "host/Host.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "platform/Vga.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"

namespace gh {

// Where each console service raises its errors, as the fatal report shows them (SSSS:OOOO).
namespace place {
constexpr ErrorPlace kSetScreenMode{0x1A2C, 0x0048};
constexpr ErrorPlace kLocate{0x1A2C, 0x00B6};
constexpr ErrorPlace kSetColor{0x1A2C, 0x0112};
constexpr ErrorPlace kRoundPosition{0x1A2C, 0x01E4};
} // namespace place

namespace {

// The colour DOS standard output draws in on a graphics screen (light grey).
constexpr std::uint8_t kStandardOutputColour = 7;

constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

// Control codes that are never drawn. Carriage return and line feed end the line; the
// others (bell, tab, home, form feed and the four cursor moves) do nothing at all.
bool IsControlCode(std::uint8_t code) {
  switch (code) {
  case 7:
  case 9:
  case 10:
  case 11:
  case 12:
  case 13:
  case 28:
  case 29:
  case 30:
  case 31: return true;
  default: return false;
  }
}

} // namespace

std::int16_t RoundPosition(double value) {
  double rounded = std::round(value); // halves away from zero
  if (std::fabs(value - std::trunc(value)) == 0.5) {
    rounded = 2.0 * std::round(value / 2.0); // halves to the even neighbour
  }
  // Not a number, or a value beyond the 16-bit range, does not fit the integer.
  if (!(rounded >= std::numeric_limits<std::int16_t>::min() &&
        rounded <= std::numeric_limits<std::int16_t>::max())) {
    throw RuntimeError(ErrorCode::Overflow, place::kRoundPosition);
  }
  return static_cast<std::int16_t>(rounded);
}

Console::Console(Machine& machine, FileChannels& channels)
    : machine_(machine), channels_(channels) {}

int Console::rows() const {
  return machine_.vga().rows();
}

int Console::columns() const {
  return machine_.vga().columns();
}

void Console::SetScreenMode(int mode) {
  if (mode != kMode320x200 && mode != kMode640x480) {
    throw RuntimeError(ErrorCode::IllegalFunctionCall, place::kSetScreenMode);
  }
  Vga& vga = machine_.vga();
  auto wanted = static_cast<VideoMode>(mode);
  if (vga.mode() == wanted) {
    return;
  }
  vga.SetMode(wanted);
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Console::ClearScreen() {
  machine_.vga().Clear();
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Console::Locate(int row, int column) {
  if (row < 1 || row > rows() || column < 1 || column > columns()) {
    throw RuntimeError(ErrorCode::IllegalFunctionCall, place::kLocate);
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Console::SetColor(int colour) {
  if (colour < 0 || colour > machine_.vga().maxColour()) {
    throw RuntimeError(ErrorCode::IllegalFunctionCall, place::kSetColor);
  }
  colour_ = colour;
}

void Console::PrintText(std::string_view text, bool lineEnd) {
  // A text that does not fit the rest of the row starts on the next one, unless it
  // already starts in column 1 (then it simply wraps).
  int columnsLeft = columns() - cursorColumn_ + 1;
  if (cursorColumn_ != 1 && text.size() > static_cast<std::size_t>(columnsLeft)) {
    LineEnd();
  }
  // A colour kept from a mode with more colours shows as its low bits.
  auto colour = static_cast<std::uint8_t>(colour_ & machine_.vga().maxColour());
  for (char byte : text) {
    auto code = static_cast<std::uint8_t>(byte);
    if (!IsControlCode(code)) {
      PutCharacter(code, colour);
    } else if (code == kCarriageReturn || code == kLineFeed) {
      LineEnd();
    }
  }
  if (lineEnd) {
    LineEnd();
  }
}

void Console::PrintNumber(std::int32_t value) {
  // Sign position, digits, one blank: at most 1 + 10 + 1 characters.
  char text[12];
  std::size_t length = 0;
  text[length++] = value < 0 ? '-' : ' ';
  auto magnitude = static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int64_t>(value)
                                                        : static_cast<std::int64_t>(value));
  char digits[10];
  std::size_t digitCount = 0;
  do {
    digits[digitCount++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (digitCount > 0) {
    text[length++] = digits[--digitCount];
  }
  text[length++] = ' ';
  PrintText(std::string_view(text, length), true);
}

std::string Console::ReadKey(PollUse use) {
  machine_.PacePoll(use);
  std::optional<KeyCode> key = machine_.keyboard().Take();
  if (!key) {
    return {};
  }
  if (key->character != 0) {
    return std::string(1, static_cast<char>(key->character));
  }
  return ExtendedKey(key->scanCode);
}

void Console::SleepSeconds(std::int32_t seconds) {
  if (seconds <= 0) {
    return;
  }
  // Whole ticks in the time asked for: 18 for one second.
  auto ticks = static_cast<std::uint64_t>(std::floor(seconds * Clock::kTicksPerSecond));
  Keyboard& keyboard = machine_.keyboard();
  const Clock& clock = machine_.clock();
  // Only presses after this point end the wait; keys already waiting stay where they are.
  std::uint64_t pressesBefore = keyboard.pressCount();
  std::uint32_t start = clock.Ticks();
  while (clock.Ticks() - start < ticks) {
    machine_.IdleUntilTick();
    if (keyboard.pressCount() != pressesBefore) {
      return;
    }
  }
}

float Console::TimerSeconds() {
  WallTime now = machine_.clock().TimeOfDay();
  long double seconds = (now.hours * 60L + now.minutes) * 60L + now.seconds;
  seconds += static_cast<long double>(now.hundredths) / 100.0L;
  return static_cast<float>(seconds);
}

void Console::SeedRandom(double seed) {
  // All 64 bits of the value go into the state, so that nearby values (consecutive
  // hundredths of the time of day) still give unrelated sequences.
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof seed);
  std::memcpy(&bits, &seed, sizeof bits);
  std::seed_seq sequence{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  random_.seed(sequence);
}

std::int32_t RandomBelow(Console& console, double n) {
  return static_cast<std::int32_t>(std::floor(static_cast<double>(console.Random()) * n));
}

float Console::Random() {
  // 24 random bits fill a float's mantissa exactly, so 1.0 can never come out.
  constexpr float kScale = 1.0f / 16777216.0f;
  return static_cast<float>(random_() >> 8) * kScale;
}

void Console::EndProgram() {
  channels_.CloseAll();
  Vga& vga = machine_.vga();
  if (vga.mode() != VideoMode::StartUp) {
    vga.SetMode(VideoMode::StartUp);
  }
  throw ProgramExit{0};
}

void Console::LineEnd() {
  int windowFoot = rows() - 1;
  cursorColumn_ = 1;
  if (cursorRow_ >= windowFoot) {
    // At the foot of the text window or on the row below it: the window scrolls, the
    // last row of the grid stays as it is.
    machine_.vga().ScrollUp(1, windowFoot);
    cursorRow_ = windowFoot;
  } else {
    ++cursorRow_;
  }
}

void Console::WriteTeletype(std::string_view bytes) {
  machine_.EchoConsoleOutput(bytes);
  for (char byte : bytes) {
    auto code = static_cast<std::uint8_t>(byte);
    if (code == kCarriageReturn) {
      cursorColumn_ = 1;
    } else if (code == kLineFeed) {
      int column = cursorColumn_;
      LineEnd();
      cursorColumn_ = column;
    } else if (!IsControlCode(code)) {
      PutCharacter(code, kStandardOutputColour);
    }
  }
}

void Console::PutCharacter(std::uint8_t code, std::uint8_t colour) {
  if (cursorColumn_ > columns()) {
    LineEnd(); // the wrap left pending by the last column
  }
  machine_.vga().DrawCell(cursorRow_, cursorColumn_, code, colour);
  ++cursorColumn_;
}

} // namespace gh
