// A number read from text as decimal digits, by the rule the data files and BLASTER share.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace gh {

// A number's value as decimal digits: magnitude = digits x 10^exponent. The digits have no
// leading or trailing zeros; no digits mean zero.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

// The run-time's one rule for reading a number from text, shared by the data files and the
// BLASTER setting: blanks, tabs, CR and LF are passed over anywhere; then an optional sign,
// digits with at most one point, and an optional exponent after E or D (either case) with
// its own optional sign. The first character that cannot continue the number ends it; no
// digits give zero. Where the readers differ is only in what they make of the number:
// the data files round it to a 32-bit integer or a single-precision value (Record.h), the
// BLASTER setting takes it in double precision (ToDouble below).
DecimalNumber ScanNumber(std::string_view text);

// The number in double precision, rounded to the nearest; infinite when out of range.
double ToDouble(const DecimalNumber& number);

} // namespace gh
