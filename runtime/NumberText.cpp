// The run-time's one rule for reading a number from text, and the decimal number to a double.
// SPDX-License-Identifier: MIT
#include "runtime/NumberText.h"

#include <algorithm>
#include <cstdlib>

namespace gh {
namespace {

bool IsPassedOver(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Keeps an exponent of absurd size from overflowing; far past the range of any number read.
constexpr long kExponentLimit = 100000000;

} // namespace

DecimalNumber ScanNumber(std::string_view text) {
  enum class Part { Start, Mantissa, ExponentStart, ExponentDigits };
  DecimalNumber number;
  Part part = Part::Start;
  bool seenPoint = false;
  bool exponentNegative = false;
  long exponent = 0;
  for (const char c : text) {
    if (IsPassedOver(c)) {
      continue;
    }
    if (part == Part::Start && (c == '+' || c == '-')) {
      number.negative = c == '-';
      part = Part::Mantissa;
    } else if (part <= Part::Mantissa && IsDigit(c)) {
      part = Part::Mantissa;
      // Leading zeros are not stored, so the first stored digit is nonzero: "0.05" gives digits
      // "5" and exponent -2.
      if (c != '0' || !number.digits.empty()) {
        number.digits += c;
      }
      // Every digit after the point, leading zeros too, moves the value one place right.
      number.exponent -= seenPoint ? 1 : 0;
    } else if (part <= Part::Mantissa && c == '.' && !seenPoint) {
      part = Part::Mantissa;
      seenPoint = true;
    } else if (part <= Part::Mantissa && (c == 'E' || c == 'e' || c == 'D' || c == 'd')) {
      part = Part::ExponentStart;
    } else if (part == Part::ExponentStart && (c == '+' || c == '-')) {
      exponentNegative = c == '-';
      part = Part::ExponentDigits;
    } else if (part >= Part::ExponentStart && IsDigit(c)) {
      part = Part::ExponentDigits;
      // Capped at each step, the sum stays at or below 1000000009, which fits a 32-bit long.
      exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
    } else {
      break;
    }
  }
  // Zero drops its sign and exponent, so "-0E5" gives a plain zero.
  if (number.digits.empty()) {
    return {};
  }
  number.exponent += exponentNegative ? -exponent : exponent;
  // Stops at the nonzero first digit at the latest, so the string never empties; "1200" becomes
  // "12" with exponent 2.
  while (number.digits.back() == '0') {
    number.digits.pop_back();
    ++number.exponent;
  }
  return number;
}

double ToDouble(const DecimalNumber& number) {
  if (number.digits.empty()) {
    return 0.0;
  }
  const std::string decimal = number.digits + "e" + std::to_string(number.exponent);
  const double magnitude = std::strtod(decimal.c_str(), nullptr);
  return number.negative ? -magnitude : magnitude;
}

} // namespace gh
