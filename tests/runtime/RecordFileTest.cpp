// Record lines on disk: what WriteRecord puts in the data files and what ReadRecord makes
// of them, the files prepared by hand included.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "runtime/RuntimeError.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

using namespace std::string_literals;

// The ten kept members of the game state, in record order.
struct Checkpoint {
  std::int32_t speed = 0;
  float playerCol = 0, playerRow = 0, objectCol = 0, objectRow = 0;
  std::int32_t score = 0;
  std::string playerGlyph, objectGlyph;
  std::int32_t tick = 0;
  std::string direction;

  bool operator==(const Checkpoint&) const = default;
};

class RecordFileTest : public ::testing::Test {
protected:
  void WriteCheckpoint(const Checkpoint& c, WriteMethod method = WriteMethod::InPlace) {
    WriteRecord(channels, "Tmp.Dat", 1,
                {c.speed, c.playerCol, c.playerRow, c.objectCol, c.objectRow, c.score,
                 c.playerGlyph, c.objectGlyph, c.tick, c.direction},
                method);
  }
  void ReadCheckpoint(Checkpoint& c) {
    ReadRecord(channels, "Tmp.Dat", 2,
               {&c.speed, &c.playerCol, &c.playerRow, &c.objectCol, &c.objectRow, &c.score,
                &c.playerGlyph, &c.objectGlyph, &c.tick, &c.direction});
  }
  // The error code ReadRecord raises, or 0.
  template <typename... Targets> int ReadError(const std::string& file, Targets*... targets) {
    try {
      ReadRecord(channels, file, 3, {targets...});
    } catch (const RuntimeError& error) {
      return error.code();
    }
    return 0;
  }

  test::ScratchDirectory directory;
  DosFiles dos;
  FileChannels channels{dos};
};

const Checkpoint kExample{12, 40, 14, 55, 20, 3, "\x02", "\x04", 7, "R"};
const std::string kExampleLine = "12,40,14,55,20,3,\"\x02\",\"\x04\",7,\"R\"\r\n";

TEST_F(RecordFileTest, CheckpointExampleIsWrittenByteForByteAndReadBack) {
  ASSERT_EQ(kExampleLine.size(), 32u);
  for (const WriteMethod method : {WriteMethod::InPlace, WriteMethod::SafeReplace}) {
    WriteCheckpoint(kExample, method);
    EXPECT_EQ(test::ReadBytes("Tmp.Dat"), kExampleLine);
    Checkpoint back;
    ReadCheckpoint(back);
    EXPECT_TRUE(back == kExample);
    EXPECT_FALSE(channels.InUse(1));
    EXPECT_FALSE(channels.InUse(2));
  }
}

TEST_F(RecordFileTest, RewritingOverALongerFileLeavesNoTraceOfIt) {
  for (const WriteMethod method : {WriteMethod::InPlace, WriteMethod::SafeReplace}) {
    test::WriteBytes("Tmp.Dat", std::string(300, 'x') + "\r\n" + std::string(100, 'y'));
    WriteCheckpoint(kExample, method);
    EXPECT_EQ(test::ReadBytes("Tmp.Dat"), kExampleLine);
  }
}

TEST_F(RecordFileTest, ItemsOfEveryKindKeepTheirBytes) {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '"' && b != 0x00 && b != 0x1A) {
      allBytes += static_cast<char>(b); // all but the bytes the reader may not keep
    }
  }
  WriteRecord(channels, "Tmp.Dat", 1, {INT32_MIN, -0.5f, allBytes, INT32_MAX, ""s},
              WriteMethod::InPlace);
  EXPECT_EQ(test::ReadBytes("Tmp.Dat"), "-2147483648,-.5,\"" + allBytes + "\",2147483647,\"\"\r\n");
  std::int32_t low = 0, high = 0;
  float half = 0;
  std::string bytes, empty = "old";
  ReadRecord(channels, "Tmp.Dat", 2, {&low, &half, &bytes, &high, &empty});
  EXPECT_EQ(low, INT32_MIN);
  EXPECT_EQ(half, -0.5f);
  EXPECT_EQ(bytes, allBytes); // CR and LF inside quotes belong to the text
  EXPECT_EQ(high, INT32_MAX);
  EXPECT_EQ(empty, "");
}

// Speed.Dat as it may be prepared by hand: its first item, nothing after it, counts.
TEST_F(RecordFileTest, SpeedFileTexts) {
  struct Case {
    std::string text;
    std::int32_t speed; // when error is 0
    int error;
  };
  const Case cases[] = {
      {"10", 10, 0},         {"10\r\n", 10, 0},
      {"   10\r\n", 10, 0},  {"10,20\r\n", 10, 0},
      {"10 abc\r\n", 10, 0}, {"10\r\n99999999999\r\n", 10, 0},
      {"abc\r\n", 0, 0},     {"12abc\r\n", 12, 0},
      {"-5\r\n", -5, 0},     {"3.5\r\n", 4, 0},
      {"2.5\r\n", 2, 0},     {"1e2\r\n", 100, 0},
      {"\r\n10\r\n", 0, 0},  {"", 0, 62},
      {"     ", 0, 62},      {"99999999999\r\n", 0, 6},
  };
  for (const auto& [text, speed, error] : cases) {
    SCOPED_TRACE("Speed.Dat \"" + text + "\"");
    test::WriteBytes("Speed.Dat", text);
    std::int32_t read = -12345;
    EXPECT_EQ(ReadError("Speed.Dat", &read), error);
    if (error == 0) {
      EXPECT_EQ(read, speed);
    }
    channels.CloseAll(); // a failed read leaves its channel in use
  }
}

TEST_F(RecordFileTest, ScoreFileCases) {
  struct Case {
    std::string text;
    std::int32_t score;
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"57,\"Ann\"\r\n", 57, "Ann", 0},
      {"57,Ann  \r\n", 57, "Ann", 0},       // unquoted: trailing blanks go
      {"57,  Ann\r\n", 57, "Ann", 0},       // leading blanks are skipped
      {"57, A n n ,x\r\n", 57, "A n n", 0}, // unquoted: ends at the comma
      {"57,\"Smith, J\"\r\n", 57, "Smith, J", 0},
      {"57,\"Jo\"ey\"\r\n", 57, "Jo", 0}, // the inner quote ends the name
      {"57,\"Ann", 57, "Ann", 0},         // no closing quote: up to the end of the file
      {"57,A\nnn\r\n", 57, "Ann", 0},     // unquoted: LF dropped
      {"57\r\n", 57, "unread", 62},       // only the score: the name is past the end
      {"57,", 57, "unread", 62},
  };
  for (const auto& [text, score, name, error] : cases) {
    SCOPED_TRACE("Score.Dat \"" + text + "\"");
    test::WriteBytes("Score.Dat", text);
    std::int32_t bestScore = 0;
    std::string bestName = "unread";
    EXPECT_EQ(ReadError("Score.Dat", &bestScore, &bestName), error);
    EXPECT_EQ(bestScore, score); // stored before the name is tried
    EXPECT_EQ(bestName, name);
    channels.CloseAll();
  }
}

TEST_F(RecordFileTest, ScoreRecordsAsWrittenReadBack) {
  struct Case {
    std::string name;
    std::string line;
    std::string readBack;
  };
  const Case cases[] = {
      {"Ann", "57,\"Ann\"\r\n", "Ann"},
      {"", "57,\"\"\r\n", ""},
      {"Smith, J", "57,\"Smith, J\"\r\n", "Smith, J"},
      {"Jo\"ey", "57,\"Jo\"ey\"\r\n", "Jo"}, // written unescaped
  };
  for (const auto& [name, line, readBack] : cases) {
    SCOPED_TRACE("name \"" + name + "\"");
    WriteRecord(channels, "Score.Dat", 5, {57, name}, WriteMethod::SafeReplace);
    EXPECT_EQ(test::ReadBytes("Score.Dat"), line);
    std::int32_t bestScore = 0;
    std::string bestName;
    ReadRecord(channels, "Score.Dat", 4, {&bestScore, &bestName});
    EXPECT_EQ(bestScore, 57);
    EXPECT_EQ(bestName, readBack);
  }
}

TEST_F(RecordFileTest, ReadingSkipsNulBytesAndStopsAtEndOfFileMark) {
  struct Case {
    std::string text;
    std::int32_t first, second;
    std::string third;
    int error;
  };
  const Case cases[] = {
      {"1,2,\"x\"", 1, 2, "x", 0},
      {"1 2 x", 1, 2, "x", 0},       // a number's text ends at a blank
      {"1 , 2 ,x", 1, 2, "x", 0},    // blanks, then the comma is taken
      {"1\r\n2\r\nx", 1, 2, "x", 0}, // CR LF ends an item as a comma does
      {"1\r2\rx", 1, 2, "x", 0},     // a CR without LF too
      {"1\n2,x", 12, 0, "", 62},     // an LF inside a number is ignored
      {"1\x00"s
       "2,3,\"a\x00"
       "b\"",
       12, 3, "ab", 0},
      {"\x00\x00 7,8,y"s, 7, 8, "y", 0},
      {"1,2\x1A,x", 1, 2, "", 62}, // 1Ah ends the file, even inside an item
      {"1,2,\"ab\x1A"
       "cd\"",
       1, 2, "ab", 0},
      {"\x1A"
       "1,2,x",
       0, 0, "", 62},
      {"1,\"2\",y", 1, 0, "y", 0}, // a quote cannot start a number
  };
  for (const auto& [text, first, second, third, error] : cases) {
    SCOPED_TRACE("text \"" + text + "\"");
    test::WriteBytes("Tmp.Dat", text);
    std::int32_t a = 0, b = 0;
    std::string c;
    EXPECT_EQ(ReadError("Tmp.Dat", &a, &b, &c), error);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
    EXPECT_EQ(c, third);
    channels.CloseAll();
  }
}

TEST_F(RecordFileTest, FailedReadKeepsEarlierValuesAndItsChannel) {
  test::WriteBytes("Tmp.Dat", "9,41,15\r\n");
  Checkpoint c = kExample;
  try {
    ReadCheckpoint(c);
    FAIL() << "read past the end";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error, ErrorCode::InputPastEndOfFile);
  }
  EXPECT_EQ(c.speed, 9);
  EXPECT_EQ(c.playerCol, 41.0f);
  EXPECT_EQ(c.playerRow, 15.0f);
  EXPECT_EQ(c.objectCol, 55.0f); // not reached: unchanged
  EXPECT_TRUE(channels.InUse(2));
  channels.CloseAll();
  EXPECT_FALSE(channels.InUse(2));
  EXPECT_EQ(dos.OpenCount(), 0u);
}

// Random single-precision values through a file and back. Seven digits cannot hold every
// float, so what comes back is the float nearest to the text written, and that text is the
// value rounded to seven significant digits.
TEST_F(RecordFileTest, RandomFloatsRoundTripThroughTheFile) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_int_distribution<int> sixDigits(100000, 999999), power(-40, 32);
  for (int i = 0; i < 2000; ++i) {
    // Any finite float, and a float that holds a six-digit decimal.
    float any;
    do {
      const std::uint32_t pattern = bits(random);
      std::memcpy(&any, &pattern, sizeof any);
    } while (!std::isfinite(any));
    const std::string sixDigitText =
        std::to_string(sixDigits(random)) + "e" + std::to_string(power(random));
    const float decimal = std::strtof(sixDigitText.c_str(), nullptr);

    WriteRecord(channels, "Tmp.Dat", 1, {any, decimal}, WriteMethod::InPlace);
    const std::string line = test::ReadBytes("Tmp.Dat");
    const std::string anyText = line.substr(0, line.find(','));
    float anyBack = 0, decimalBack = 0;
    ReadRecord(channels, "Tmp.Dat", 2, {&anyBack, &decimalBack});
    SCOPED_TRACE("line " + line);

    // The text: seven significant digits at most, within half a unit of the seventh of them.
    std::size_t significant = 0;
    bool leading = true;
    for (const char c : anyText.substr(0, anyText.find('E'))) {
      leading = leading && (c == '0' || c == '.' || c == '-');
      significant += !leading && c >= '0' && c <= '9' ? 1 : 0;
    }
    EXPECT_LE(significant, 7u);
    const double written = std::strtod(anyText.c_str(), nullptr);
    if (any != 0.0f) {
      const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(double(any)))) - 6);
      EXPECT_LE(std::fabs(written - double(any)), unit / 2 * (1 + 1e-9));
    }
    EXPECT_EQ(anyBack, std::strtof(anyText.c_str(), nullptr));
    // Six digits always survive a float: that value comes back exactly.
    EXPECT_EQ(decimalBack, decimal);
  }
}

} // namespace
} // namespace gh
