// The data files' fuzz target: the bytes read as each of the game's records, written, read.
// SPDX-License-Identifier: MIT
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "runtime/RuntimeError.h"

namespace gh::fuzz {
namespace {

// The game's three records, read into one set of values.
struct Values {
  std::int32_t speed = 0, score = 0, tick = 0;
  float playerCol = 0, playerRow = 0, objectCol = 0, objectRow = 0;
  std::string playerGlyph, objectGlyph, direction, name;
};

enum class Layout { Speed, Score, Checkpoint };

void Read(FileChannels& channels, const std::string& file, Layout layout, Values& v) {
  switch (layout) {
  case Layout::Speed: ReadRecord(channels, file, 3, {&v.speed}); break;
  case Layout::Score: ReadRecord(channels, file, 4, {&v.score, &v.name}); break;
  case Layout::Checkpoint:
    ReadRecord(channels, file, 2,
               {&v.speed, &v.playerCol, &v.playerRow, &v.objectCol, &v.objectRow, &v.score,
                &v.playerGlyph, &v.objectGlyph, &v.tick, &v.direction});
    break;
  }
}

void Write(FileChannels& channels, const std::string& file, Layout layout, const Values& v,
           WriteMethod method) {
  switch (layout) {
  case Layout::Speed: WriteRecord(channels, file, 3, {v.speed}, method); break;
  case Layout::Score: WriteRecord(channels, file, 5, {v.score, v.name}, method); break;
  case Layout::Checkpoint:
    WriteRecord(channels, file, 1,
                {v.speed, v.playerCol, v.playerRow, v.objectCol, v.objectRow, v.score,
                 v.playerGlyph, v.objectGlyph, v.tick, v.direction},
                method);
    break;
  }
}

// A text item comes back as written unless it holds a byte the format cannot carry: a quote
// ends it (and shifts every item after it), 1Ah ends the file and 00h bytes are passed over.
bool Carried(const std::string& text) {
  return text.find_first_of(std::string("\"\x1A\0", 3)) == std::string::npos;
}
bool AllCarried(const Values& v) {
  return Carried(v.playerGlyph) && Carried(v.objectGlyph) && Carried(v.direction) &&
         Carried(v.name);
}

// Seven significant digits, then the nearest single-precision value.
bool CloseEnough(float written, float read) {
  return std::fabs(static_cast<double>(read) - written) <=
         std::fabs(static_cast<double>(written)) * 1e-6 + 1e-45;
}

void RequireSame(const Values& a, const Values& b) {
  Require(a.speed == b.speed && a.score == b.score && a.tick == b.tick,
          "integer items come back exactly");
  Require(CloseEnough(a.playerCol, b.playerCol) && CloseEnough(a.playerRow, b.playerRow) &&
              CloseEnough(a.objectCol, b.objectCol) && CloseEnough(a.objectRow, b.objectRow),
          "float items come back to seven digits");
  Require(a.playerGlyph == b.playerGlyph && a.objectGlyph == b.objectGlyph &&
              a.direction == b.direction && a.name == b.name,
          "text items come back as written");
}

// The errors a record read may raise once its file opened.
bool IsReadError(const RuntimeError& error) {
  return error == ErrorCode::InputPastEndOfFile || error == ErrorCode::Overflow;
}

} // namespace

int Records(const std::uint8_t* data, std::size_t size) {
  static const std::string file = ScratchFile("Record.Dat");
  static const std::string copy = ScratchFile("Copy.Dat");
  const std::string_view text = AsText(data, size);
  WriteFile(file, text);
  DosFiles dos;
  FileChannels channels(dos);

  for (const Layout layout : {Layout::Speed, Layout::Score, Layout::Checkpoint}) {
    Values read;
    try {
      Read(channels, file, layout, read);
    } catch (const RuntimeError& error) {
      Require(IsReadError(error), "a read fails only at the end of the file or with Overflow");
      Require(error.file() == file, "the error names its file");
      channels.CloseAll();
      continue;
    }
    Require(dos.OpenCount() == 0, "a whole read closes its file");
    // What was read, written back each way, reads back the same. A text the format cannot
    // carry is written as it stands, and what follows it then reads as anything.
    for (const WriteMethod method : {WriteMethod::SafeReplace, WriteMethod::InPlace}) {
      Write(channels, copy, layout, read, method);
      if (!AllCarried(read)) {
        continue;
      }
      Values again;
      Read(channels, copy, layout, again);
      RequireSame(read, again);
    }
  }

  // The number rules on the bytes as they stand.
  try {
    IntegerFromText(text);
  } catch (const RuntimeError& error) {
    Require(error == ErrorCode::Overflow, "an integer's text fails only with Overflow");
  }
  try {
    const float value = FloatFromText(text);
    Require(std::isfinite(value), "a float read is finite");
    Require(CloseEnough(value, FloatFromText(FormatFloatItem(value))), "a float's text reads back");
  } catch (const RuntimeError& error) {
    Require(error == ErrorCode::Overflow, "a float's text fails only with Overflow");
  }
  return 0;
}

} // namespace gh::fuzz
