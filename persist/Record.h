#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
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
  InPlace,
  // Written to a temporary file beside it, flushed and renamed over it: a failure leaves the old
  // file whole.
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
std::string FormatFloatItem(float value);

} // namespace gh
