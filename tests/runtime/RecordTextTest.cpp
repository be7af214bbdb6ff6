// The text forms of record items: float text as written, number text as read.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/Record.h"
#include "runtime/RuntimeError.h"

namespace gh {
namespace {

struct FloatText {
  float value;
  const char* text;
};

TEST(FormatFloatItem, WritesTheDocumentedExamples) {
  const FloatText cases[] = {
      {40.0f, "40"},
      {14.5f, "14.5"},
      {0.25f, ".25"},
      {0.001f, ".001"},
      {-3.0f, "-3"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.234568E+07"},
      {0.000000015f, "1.5E-08"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FormatFloatItem(value), text) << "value " << value;
  }
}

TEST(FormatFloatItem, ChoosesNotationAndRoundsHalfUpOnTheExactValue) {
  const FloatText cases[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {-0.5f, "-.5"},
      {0.1f, ".1"}, // exact value .100000001490116...
      {0.3f, ".3"},
      {12345.67f, "12345.67"}, // exact value 12345.669921875
      {123456.7f, "123456.7"},
      {1000000.0f, "1000000"}, // 7 digits: still fixed
      {10000000.0f, "1E+07"},  // 8 digits: exponent, no point for one digit
      {16777216.0f, "1.677722E+07"},
      {1234567.5f, "1234568"}, // exact tie: half rounds up in magnitude...
      {1234566.5f, "1234567"}, // ...not to the even neighbour
      {-1234566.5f, "-1234567"},
      {9999999.0f, "9999999"},
      {0.0000001f, ".0000001"},   // last digit at 10^-7: still fixed
      {0.00000015f, "1.5E-07"},   // last digit at 10^-8
      {0.00001234f, "1.234E-05"}, // last digit at 10^-8
      {FLT_MAX, "3.402823E+38"},
      {FLT_TRUE_MIN, "1.401298E-45"},
      {1e-40f, "9.999946E-41"}, // a subnormal, exact value 9.99994610...E-41
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FormatFloatItem(value), text) << "value " << value;
  }
}

TEST(FormatFloatItem, RefusesValuesThatAreNotFinite) {
  for (const float value : {INFINITY, -INFINITY, NAN}) {
    try {
      FormatFloatItem(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error, ErrorCode::Overflow);
    }
  }
}

// nullopt: the text raises "Overflow".
struct IntegerCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(IntegerFromText, FollowsTheNumberRules) {
  const IntegerCase cases[] = {
      {"10", 10},
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {"-5", -5},
      {"+7", 7},
      {"--7", 0},
      {"1 2\t3\r\n4", 1234}, // blanks, tabs, CR and LF inside are passed over
      {"1.2.3", 1},          // a second point ends the number
      {"1e2", 100},
      {"1D2", 100},
      {"1d+2", 100},
      {"25e-1", 2},
      {".5e1", 5},
      {"1e", 1},
      {"1e+", 1},
      {"1ex5", 1},
      {"E5", 0},
      {"&H10", 0},
      {"0e999999999999", 0},
      {"1e-999999999999", 0},
      // halves go to the even neighbour, everything else to the nearest
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"0.5", 0},
      {"1.5", 2},
      {"0.49999", 0},
      {"0.51", 1},
      {"2.50000000000000000001", 3},
      {"0.05", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483646.5", 2147483646},
      {"-2147483648.5", INT32_MIN},
      {"0000000000002147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"2147483647.5", std::nullopt},
      {"99999999999", std::nullopt},
      {"1e10", std::nullopt},
      {"1e999999999999", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    if (value) {
      EXPECT_EQ(IntegerFromText(text), *value);
      continue;
    }
    try {
      IntegerFromText(text);
      ADD_FAILURE() << "no Overflow";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error, ErrorCode::Overflow);
      EXPECT_EQ(error.place().segment, 0x1000);
    }
  }
}

struct FloatCase {
  const char* text;
  std::optional<float> value;
};

TEST(FloatFromText, RoundsToSinglePrecision) {
  const FloatCase cases[] = {
      {"1.5", 1.5f},
      {"-2.5D-3", -0.0025f},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f}, // halfway between two floats: the even one
      {"16777219", 16777220.0f},
      {"3.4028235e38", FLT_MAX},
      {"3.40282356e38", FLT_MAX}, // below the midpoint to the next power of two
      {"1.4e-45", FLT_TRUE_MIN},
      {"1e-50", 0.0f},
      {"-1e-50", 0.0f},
      {"1e-999999999999", 0.0f},
      {"abc", 0.0f},
      {"3.4028236e38", std::nullopt},
      {"1e39", std::nullopt},
      {"-1e39", std::nullopt},
      {"1e999999999999", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    if (value) {
      const float got = FloatFromText(text);
      EXPECT_EQ(got, *value);
      EXPECT_FALSE(std::signbit(got) && *value == 0.0f) << "negative zero";
      continue;
    }
    try {
      FloatFromText(text);
      ADD_FAILURE() << "no Overflow";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error, ErrorCode::Overflow);
    }
  }
}

} // namespace
} // namespace gh
