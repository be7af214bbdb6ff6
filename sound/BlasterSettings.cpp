#include "sound/BlasterSettings.h"

#include <cmath>
#include <string>

#include "console/ErrorPlaces.h"
#include "console/RuntimeError.h"
#include "platform/Machine.h"

namespace gh {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A decimal number from the start of text as the run-time's number reading takes it:
// blanks, tabs and line ends are passed over anywhere, then an optional sign, digits with
// an optional decimal point, and an optional exponent after E or D. Reading stops at the
// first character that cannot continue the number; no digits give 0.
double ReadDecimal(std::string_view text) {
  std::size_t at = 0;
  auto peek = [&]() -> char {
    while (at < text.size() && IsBlank(text[at])) {
      ++at;
    }
    return at < text.size() ? text[at] : '\0';
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  std::string number;
  if (char c = peek(); c == '+' || c == '-') {
    number += c;
    ++at;
  }
  bool digits = false;
  while (isDigit(peek())) {
    number += text[at++];
    digits = true;
  }
  if (peek() == '.') {
    number += text[at++];
    while (isDigit(peek())) {
      number += text[at++];
      digits = true;
    }
  }
  if (!digits) {
    return 0.0;
  }
  if (char c = peek(); c == 'E' || c == 'D') {
    ++at;
    std::string exponent = "e";
    if (char sign = peek(); sign == '+' || sign == '-') {
      exponent += sign;
      ++at;
    }
    bool exponentDigits = false;
    while (isDigit(peek())) {
      exponent += text[at++];
      exponentDigits = true;
    }
    if (exponentDigits) {
      number += exponent;
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

} // namespace

BlasterSettings ParseBlasterSettings(std::string_view value) {
  BlasterSettings settings;
  std::string upper(value);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  if (upper.empty()) {
    return settings;
  }

  const std::size_t a = upper.find('A');
  const std::string_view portText = a == std::string::npos
                                        ? std::string_view(upper).substr(0, 3)
                                        : std::string_view(upper).substr(a + 1, 3);
  int port = 0;
  for (char c : portText) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) {
      break;
    }
    port = port * 16 + digit;
  }
  settings.basePort = static_cast<std::int16_t>(port == 0xCB ? -1 : port);
  if (settings.basePort <= 0) {
    return settings;
  }

  const std::size_t d = upper.find('D');
  const std::string_view channelText =
      d == std::string::npos ? std::string_view(upper) : std::string_view(upper).substr(d + 1);
  // Rounded to the nearest whole number, halves to even (the default rounding mode).
  const double channel = std::nearbyint(ReadDecimal(channelText));
  if (!(channel >= -32768.0 && channel <= 32767.0)) {
    throw RuntimeError(ErrorCode::Overflow, place::kBlasterDmaChannel);
  }
  settings.dmaChannel = static_cast<std::int16_t>(channel);
  if (settings.dmaChannel < 0 || settings.dmaChannel > 7) {
    settings.basePort = -2;
  }
  return settings;
}

BlasterSettings ReadBlasterSettings(Machine& machine) {
  return ParseBlasterSettings(machine.Environment("BLASTER").value_or(""));
}

} // namespace gh
