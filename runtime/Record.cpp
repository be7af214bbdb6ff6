// Record lines read and written: quoted and bare items, integers and floats as the run-time.
// SPDX-License-Identifier: MIT
#include "runtime/Record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/FileChannels.h"
#include "runtime/NumberText.h"
#include "runtime/RuntimeError.h"

namespace gh {

// Where reading and writing a record raise their errors.
namespace place {
constexpr ErrorPlace kRecordPastEnd{kFilesSegment, 0x0210};
constexpr ErrorPlace kRecordIntegerOverflow{kFilesSegment, 0x0220};
constexpr ErrorPlace kRecordFloatOverflow{kFilesSegment, 0x0230};
constexpr ErrorPlace kRecordFormatOverflow{kFilesSegment, 0x0240};
} // namespace place

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCr = '\r';
constexpr char kLf = '\n';

// ---------------------------------------------------------------------------------------------
// Reading

constexpr int kEnd = -1;

// The bytes of a data file as the record reader sees them: 1Ah ends the file and 00h bytes
// are not there.
class RecordReader {
public:
  RecordReader(FileChannels& channels, int channel) : channels_(channels), channel_(channel) {}

  int Peek() {
    while (!ended_) {
      if (position_ == size_) {
        size_ = channels_.Read(channel_, buffer_.data(), buffer_.size());
        position_ = 0;
        if (size_ == 0) {
          ended_ = true;
          break;
        }
      }
      const std::uint8_t byte = buffer_[position_];
      if (byte == 0x1A) {
        ended_ = true;
        break;
      }
      if (byte != 0x00) {
        return byte;
      }
      ++position_;
    }
    return kEnd;
  }
  // Takes the byte Peek returned.
  void Take() { ++position_; }

  void SkipBlanks() {
    while (Peek() == kBlank) {
      Take();
    }
  }

private:
  FileChannels& channels_;
  int channel_;
  std::array<std::uint8_t, 512> buffer_; // filled by Read before use
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
};

// Whether an item's text ended at a comma (already taken) or elsewhere.
enum class ItemEnd { Comma, Other };

ItemEnd CollectQuoted(RecordReader& reader, std::string& text) {
  reader.Take(); // the opening quote
  for (int c = reader.Peek(); c != kEnd; c = reader.Peek()) {
    reader.Take();
    if (c == kQuote) {
      break;
    }
    text += static_cast<char>(c);
  }
  return ItemEnd::Other;
}

ItemEnd CollectUnquoted(RecordReader& reader, std::string& text) {
  ItemEnd end = ItemEnd::Other;
  for (int c = reader.Peek(); c != kEnd && c != kCr; c = reader.Peek()) {
    reader.Take();
    if (c == kComma) {
      end = ItemEnd::Comma;
      break;
    }
    if (c != kLf) {
      text += static_cast<char>(c);
    }
  }
  const std::size_t kept = text.find_last_not_of(kBlank);
  text.erase(kept == std::string::npos ? 0 : kept + 1);
  return end;
}

ItemEnd CollectNumber(RecordReader& reader, std::string& text) {
  for (int c = reader.Peek(); c != kEnd && c != kBlank && c != kCr; c = reader.Peek()) {
    reader.Take();
    if (c == kComma) {
      return ItemEnd::Comma;
    }
    if (c != kLf) {
      text += static_cast<char>(c);
    }
  }
  return ItemEnd::Other;
}

void StepPastSeparator(RecordReader& reader, ItemEnd end) {
  if (end == ItemEnd::Comma) {
    return;
  }
  reader.SkipBlanks();
  const int c = reader.Peek();
  if (c == kComma) {
    reader.Take();
  } else if (c == kCr) {
    reader.Take();
    if (reader.Peek() == kLf) {
      reader.Take();
    }
  }
}

void ReadItem(RecordReader& reader, RecordTarget target) {
  reader.SkipBlanks();
  if (reader.Peek() == kEnd) {
    throw RuntimeError(ErrorCode::InputPastEndOfFile, place::kRecordPastEnd);
  }
  std::string text;
  if (std::string** into = std::get_if<std::string*>(&target)) {
    const ItemEnd end =
        reader.Peek() == kQuote ? CollectQuoted(reader, text) : CollectUnquoted(reader, text);
    StepPastSeparator(reader, end);
    **into = std::move(text);
    return;
  }
  StepPastSeparator(reader, CollectNumber(reader, text));
  if (std::int32_t** into = std::get_if<std::int32_t*>(&target)) {
    **into = IntegerFromText(text);
  } else {
    *std::get<float*>(target) = FloatFromText(text);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

void AppendInteger(std::string& line, std::int32_t value) {
  std::array<char, 16> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  line.append(text.data(), end);
}

// A value's significant digits (no trailing zeros) and the power of ten of the first one.
struct SignificantDigits {
  std::string digits;
  int power = 0;

  int count() const { return static_cast<int>(digits.size()); }
  // Power of ten of the last digit.
  int last() const { return power - (count() - 1); }
};

// Seven significant digits of a positive value, a dropped part of one half or more rounding
// up, from the exact decimal value of the float.
SignificantDigits RoundToSevenDigits(double magnitude) {
  // 120 digits hold every single-precision value whole.
  // The program never changes the C locale, so the point is '.'.
  std::array<char, 160> exact{};
  const int written = std::snprintf(exact.data(), exact.size(), "%.120e", magnitude);
  const std::string_view digitsText(exact.data(), static_cast<std::size_t>(written));
  // "d.ddd...e+XX": digit i of the value sits at index i + 1 for i >= 1.
  const std::size_t exponentAt = digitsText.find('e');
  int power = 0;
  std::from_chars(digitsText.data() + exponentAt + 2, digitsText.data() + digitsText.size(), power);
  if (digitsText[exponentAt + 1] == '-') {
    power = -power;
  }
  auto digitAt = [&](int i) {
    return digitsText[static_cast<std::size_t>(i == 0 ? 0 : i + 1)] - '0';
  };
  std::int64_t kept = 0;
  for (int i = 0; i < 7; ++i) {
    kept = kept * 10 + digitAt(i);
  }
  if (digitAt(7) >= 5) {
    ++kept;
    if (kept == 10000000) {
      kept = 1000000;
      ++power;
    }
  }
  SignificantDigits rounded{std::to_string(kept), power};
  while (rounded.digits.back() == '0') {
    rounded.digits.pop_back();
  }
  return rounded;
}

// Fixed notation when every digit lies within seven places of the point on either side.
bool FitsFixedNotation(const SignificantDigits& value) {
  return value.last() >= -7 && value.last() <= 7 && value.count() + value.last() <= 7;
}

// "1234500", "12.345" or ".0012345".
void AppendFixed(std::string& text, const SignificantDigits& value) {
  const int count = value.count();
  const int last = value.last();
  if (last >= 0) {
    text += value.digits;
    text.append(static_cast<std::size_t>(last), '0');
  } else if (count + last >= 1) {
    text.append(value.digits, 0, static_cast<std::size_t>(count + last));
    text += '.';
    text.append(value.digits, static_cast<std::size_t>(count + last));
  } else {
    text += '.';
    text.append(static_cast<std::size_t>(-(count + last)), '0');
    text += value.digits;
  }
}

// "1.2345E+08" or "1E-09": at least two exponent digits.
void AppendExponent(std::string& text, const SignificantDigits& value) {
  text += value.digits[0];
  if (value.count() > 1) {
    text += '.';
    text.append(value.digits, 1);
  }
  text += 'E';
  text += value.power < 0 ? '-' : '+';
  const int shown = value.power < 0 ? -value.power : value.power;
  if (shown < 10) {
    text += '0';
  }
  text += std::to_string(shown);
}

void AppendItem(std::string& line, const RecordItem& item) {
  if (const std::int32_t* value = std::get_if<std::int32_t>(&item)) {
    AppendInteger(line, *value);
  } else if (const float* value = std::get_if<float>(&item)) {
    line += FormatFloatItem(*value);
  } else {
    line += kQuote;
    line += std::get<std::string>(item);
    line += kQuote;
  }
}

} // namespace

std::int32_t IntegerFromText(std::string_view text) {
  const DecimalNumber number = ScanNumber(text);
  const long count = static_cast<long>(number.digits.size());
  const long wholeCount = count + number.exponent; // digits before the point
  if (count == 0 || wholeCount < 0) {
    return 0; // below 0.1 in magnitude
  }
  if (wholeCount > 10) {
    throw RuntimeError(ErrorCode::Overflow, place::kRecordIntegerOverflow);
  }
  std::int64_t magnitude = 0;
  for (long i = 0; i < wholeCount; ++i) {
    magnitude = magnitude * 10 + (i < count ? number.digits[static_cast<std::size_t>(i)] - '0' : 0);
  }
  if (wholeCount < count) {
    // The digits carry no trailing zeros, so the fraction is exactly one half only when a 5
    // is its one digit.
    const char first = number.digits[static_cast<std::size_t>(wholeCount)];
    const bool exactHalf = first == '5' && wholeCount + 1 == count;
    if (first > '5' || (first == '5' && !exactHalf) || (exactHalf && magnitude % 2 == 1)) {
      ++magnitude;
    }
  }
  const std::int64_t value = number.negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) {
    throw RuntimeError(ErrorCode::Overflow, place::kRecordIntegerOverflow);
  }
  return static_cast<std::int32_t>(value);
}

float FloatFromText(std::string_view text) {
  const DecimalNumber number = ScanNumber(text);
  if (number.digits.empty()) {
    return 0.0f;
  }
  // The power of ten of the leading digit decides the cases beyond single precision at once.
  const long leading = static_cast<long>(number.digits.size()) + number.exponent - 1;
  if (leading > 39) {
    throw RuntimeError(ErrorCode::Overflow, place::kRecordFloatOverflow);
  }
  if (leading < -47) {
    return 0.0f;
  }
  std::string decimal = number.digits;
  decimal += 'e';
  decimal += std::to_string(number.exponent);
  // Correctly rounded, subnormals included; the text has no decimal point, so the locale
  // plays no part. Too large gives infinity, too small zero.
  const float magnitude = std::strtof(decimal.c_str(), nullptr);
  if (std::isinf(magnitude)) {
    throw RuntimeError(ErrorCode::Overflow, place::kRecordFloatOverflow);
  }
  if (magnitude == 0.0f) {
    return 0.0f;
  }
  return number.negative ? -magnitude : magnitude;
}

std::string FormatFloatItem(float value) {
  if (!std::isfinite(value)) {
    throw RuntimeError(ErrorCode::Overflow, place::kRecordFormatOverflow);
  }
  if (value == 0.0f) {
    return "0";
  }
  std::string text = value < 0 ? "-" : "";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude < 1e7 && magnitude == std::floor(magnitude)) {
    AppendInteger(text, static_cast<std::int32_t>(magnitude)); // a whole number: the usual case
    return text;
  }
  const SignificantDigits rounded = RoundToSevenDigits(magnitude);
  if (FitsFixedNotation(rounded)) {
    AppendFixed(text, rounded);
  } else {
    AppendExponent(text, rounded);
  }
  return text;
}

void WriteRecord(FileChannels& channels, const std::string& fileName, int channel,
                 std::initializer_list<RecordItem> items, WriteMethod method) {
  std::string line;
  line.reserve(64);
  bool first = true;
  try {
    for (const RecordItem& item : items) {
      if (!first) {
        line += kComma;
      }
      first = false;
      AppendItem(line, item);
    }
  } catch (RuntimeError& error) {
    error.AttachFile(fileName);
    throw;
  }
  line += kCr;
  line += kLf;

  if (method == WriteMethod::InPlace) {
    channels.Open(channel, fileName, FileMode::Update);
    channels.Write(channel, line);
    channels.Truncate(channel, static_cast<std::int64_t>(line.size()));
  } else {
    channels.Open(channel, fileName, FileMode::Replace);
    channels.Write(channel, line);
  }
  channels.Close(channel);
}

void ReadRecord(FileChannels& channels, const std::string& fileName, int channel,
                std::initializer_list<RecordTarget> targets) {
  channels.Open(channel, fileName, FileMode::Input);
  RecordReader reader(channels, channel);
  try {
    for (const RecordTarget& target : targets) {
      ReadItem(reader, target);
    }
  } catch (RuntimeError& error) {
    error.AttachFile(fileName);
    throw;
  }
  channels.Close(channel);
}

} // namespace gh
