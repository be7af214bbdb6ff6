// Record lines on the file channels: items of integers, floats and strings, read and written.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace gh {

class FileChannels;

// One item of a record line: integer, single-precision float or byte string.
using RecordItem = std::variant<std::int32_t, float, std::string>;

// Where ReadRecord stores one item; the kind read follows the target's type.
using RecordTarget = std::variant<std::int32_t*, float*, std::string*>;

// How WriteRecord replaces the file's content.
enum class WriteMethod {
  // Written over the old bytes and cut to length: cheap for a file rewritten many times a second.
  // A missing file is first made whole beside its place, as SafeReplace makes it.
  InPlace,
  // Written to a temporary file beside it, flushed and renamed over it: a failure or a stop at
  // any moment leaves the old file whole.
  SafeReplace,
};

// Writes one record line (items separated by commas, ended by CR LF) to fileName on channel.
void WriteRecord(FileChannels& channels, const std::string& fileName, int channel,
                 std::initializer_list<RecordItem> items, WriteMethod method);

// Reads the items in order into their targets. Each value is stored as soon as it is read,
// so a read failing part-way leaves the earlier targets set (and its channel in use).
void ReadRecord(FileChannels& channels, const std::string& fileName, int channel,
                std::initializer_list<RecordTarget> targets);

// The text of a float item: at most 7 significant digits, fixed or exponent notation.
// A value that is not finite raises "Overflow".
std::string FormatFloatItem(float value);

// The number rules of an item's text: blanks, tabs, CR and LF are passed over; a sign, digits
// with at most one point, an exponent after "E" or "D"; the first byte that cannot continue
// the number ends it; no digits give 0.
// Rounds to the nearest integer, a half to the even neighbour; "Overflow" outside 32 bits.
std::int32_t IntegerFromText(std::string_view text);
// Rounds to the nearest single-precision value; "Overflow" when too large, 0 when too small.
float FloatFromText(std::string_view text);

} // namespace gh
