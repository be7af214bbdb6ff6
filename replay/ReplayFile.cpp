// The replay file's encoding and decoding: its tagged sections, each checked by its CRC-32.
// SPDX-License-Identifier: MIT
#include "replay/ReplayFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/Host.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/PollRate.h"
#include "replay/PrintableText.h"

#ifndef __EMSCRIPTEN__
#include <zlib.h>
#endif

#ifndef GH_VERSION
// Has to stay a string literal, because OlderFormat joins it to the text on either side at compile
// time.
#define GH_VERSION "(this version)"
#endif

namespace gh {
namespace {

constexpr char kMagic[] = "GHREPLAY";
// Leaves out the literal's closing zero. The format version follows at bytes 8 and 9, and the
// first section starts at byte 10.
constexpr std::size_t kMagicSize = 8;
// A text or file in a replay is at most this long (the data files are a line each).
constexpr std::size_t kLongestText = 1u << 20;

// A poll moves the machine's time on by at most a poll period at the slowest rate, or by
// the longest wait for a clock tick; the time skips move it by what they say.
constexpr double kLongestPollSeconds =
    std::max(1.0 / kLowestPollRate, Machine::kLongestSleepSeconds);
// The skips alone may come to 94,672,800 seconds (1095.75 days). Raising a limit too far stops the
// build here instead of letting the tick count wrap in a long replay.
static_assert((static_cast<double>(kMostPolls) * kLongestPollSeconds +
               static_cast<double>(kLongestSkipsInAllMicroseconds) * 1e-6) *
                      Clock::kTicksPerSecond <
                  4294967296.0,
              "a replay's time stays inside the clock's 32-bit tick count");

// The CRC-32 of zlib and PNG. The web page is built without zlib (Emscripten's port of it
// is fetched from the network), so it has the table of its own.
std::uint32_t Crc32(std::string_view bytes) {
#ifdef __EMSCRIPTEN__
  // Built once, at the first call; each entry is what one byte value leaves after its eight bits
  // are worked through, lowest bit first.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) {
        // Entry 128, for example: seven shifts bring it down to 1, and the eighth step then gives
        // 0xEDB88320.
        value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      }
      entries[i] = value;
    }
    return entries;
  }();
  // Starting from all ones makes leading zero bytes count, and the inversion at the end matches
  // what zlib does inside its own call. Both branches must give the same number, or files written
  // by one build would be refused by the other.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
#else
  // With a null buffer zlib returns its starting value. The _z form takes a size_t length, so the
  // size is not narrowed.
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  return static_cast<std::uint32_t>(crc);
#endif
}

// --- Writing ---

class Writer {
public:
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // Lowest byte first whatever the host's byte order: 0x0102 in two bytes is written as 02 01.
  // Bits above the given size are dropped without notice.
  void Fixed(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      Byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  // Seven bits a byte, the lowest first, with the high bit set on each byte but the last. 300
  // becomes AC 02: its low seven bits 0x2C with the mark, then 300 >> 7 = 2.
  void Varint(std::uint64_t value) {
    while (value >= 0x80) {
      Byte(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    Byte(static_cast<std::uint8_t>(value));
  }
  // The length counts bytes and no closing zero is written, so a text may hold zero bytes itself.
  void Text(std::string_view text) {
    Varint(text.size());
    bytes_.append(text);
  }
  void Raw(std::string_view bytes) { bytes_.append(bytes); }
  // A reference that can be changed, so that EncodeReplay can move the finished string out.
  std::string& bytes() { return bytes_; }

private:
  std::string bytes_;
};

// The section is put together in a writer of its own because the checksum covers the tag and the
// length as well as the payload. The array parameter takes a four-letter literal with its closing
// zero and rejects other lengths at compile time.
void Section(Writer& file, const char (&tag)[5], Writer& payload) {
  Writer section;
  section.Raw(std::string_view(tag, 4));
  section.Fixed(payload.bytes().size(), 4);
  section.Raw(payload.bytes());
  const std::uint32_t crc = Crc32(section.bytes());
  file.Raw(section.bytes());
  file.Fixed(crc, 4);
}

// --- Reading ---

struct FormatError {
  std::string what;
  std::size_t offset;
};

// Reads one section's bytes; offsets in errors count from the start of the file.
class Reader {
public:
  // base is where these bytes begin in the file. Neither the bytes nor the section's name is
  // copied, so both must outlive the reader.
  Reader(std::string_view bytes, std::size_t base, std::string_view section)
      : bytes_(bytes), base_(base), section_(section) {}

  // Reports the current position, so callers that have already read the bad value first set at_
  // back to its start. It never returns, which lets the checks below go without an else.
  [[noreturn]] void Fail(const std::string& what) const {
    throw FormatError{std::string(section_) + " section: " + what, base_ + at_};
  }
  std::uint8_t Byte() {
    if (at_ >= bytes_.size()) {
      Fail("ends in the middle of a value");
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::uint64_t Fixed(int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    }
    return value;
  }
  std::uint64_t Varint() {
    const std::size_t start = at_;
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t byte = Byte();
      // The tenth byte comes at shift 63, where a 64-bit number has room for one more bit. Only 0
      // or 1 passes; a set continuation bit makes the byte larger than 1 too, so the loop cannot
      // go on to an eleventh.
      if (shift == 63 && byte > 1) {
        at_ = start;
        Fail("a number is too large");
      }
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) {
        return value;
      }
    }
  }
  // A count of items that each take at least one byte (perByte 1), or share a byte with
  // perByte - 1 others: never more than the bytes left hold.
  std::size_t Count(std::uint64_t perByte = 1) {
    const std::size_t start = at_;
    const std::uint64_t count = Varint();
    // Divides rounding up, without an addition that could overflow: 5 items at two a byte need 2 +
    // 1 = 3 bytes. As this comes before the callers' resize, a false count cannot ask for more
    // entries than the section could hold.
    if (count / perByte + (count % perByte != 0) > bytes_.size() - at_) {
      at_ = start;
      Fail("counts more entries than it has bytes");
    }
    return static_cast<std::size_t>(count);
  }
  std::string Text() {
    const std::size_t start = at_;
    const std::uint64_t size = Varint();
    // Compared in 64 bits before the size is narrowed. at_ never passes the end, so the
    // subtraction cannot wrap.
    if (size > kLongestText || size > bytes_.size() - at_) {
      at_ = start;
      Fail("a text runs past the end of the section");
    }
    std::string text(bytes_.substr(at_, static_cast<std::size_t>(size)));
    at_ += static_cast<std::size_t>(size);
    return text;
  }
  bool Flag() {
    const std::uint8_t value = Byte();
    if (value > 1) {
      // Steps back so that the reported offset is the flag's own byte.
      --at_;
      Fail("a yes-or-no value is neither");
    }
    return value == 1;
  }
  // Decode calls this after each section's reader, so a payload longer than its entries is refused
  // even when its checksum is right.
  void End() const {
    if (at_ != bytes_.size()) {
      Fail("has bytes after its last entry");
    }
  }
  std::size_t at() const { return at_; }

private:
  std::string_view bytes_;
  std::size_t base_;
  std::string_view section_;
  std::size_t at_ = 0;
};

void ReadHead(Reader& in, Replay& replay) {
  replay.programVersion = in.Text();
  replay.recordedOn = in.Text();
  replay.recordedAt = in.Text();
  const std::uint64_t game = in.Varint();
  // Tested before the cast, which would otherwise cut a larger number down to one that looks
  // valid.
  if (game == 0 || game > 0xFFFFFFFFu) {
    in.Fail("the game's number is out of range");
  }
  replay.game = static_cast<std::uint32_t>(game);
  replay.ending = in.Text();
}

void ReadFiles(Reader& in, Replay& replay) {
  replay.startFiles.resize(in.Count());
  for (ReplayFile& file : replay.startFiles) {
    file.name = in.Text();
    // Without the flag the contents stay unset, which is kept apart from a file that is there but
    // empty.
    if (in.Flag()) {
      file.contents = in.Text();
    }
  }
}

void ReadSupplied(Reader& in, Replay& replay) {
  replay.suppliedFiles.resize(in.Count());
  for (ReplaySuppliedFile& file : replay.suppliedFiles) {
    file.name = in.Text();
    // The flag keeps a file without a digest apart from one whose digest happens to be 0.
    if (in.Flag()) {
      file.digest = in.Fixed(8);
    }
  }
}

WallTime ReadTimeOfDay(Reader& in) {
  WallTime time;
  time.hours = in.Byte();
  time.minutes = in.Byte();
  time.seconds = in.Byte();
  time.hundredths = in.Byte();
  if (time.hours > 23 || time.minutes > 59 || time.seconds > 59 || time.hundredths > 99) {
    in.Fail("a time of day that no clock shows");
  }
  return time;
}

void ReadStart(Reader& in, Replay& replay) {
  replay.start.timeOfDay = ReadTimeOfDay(in);
  replay.start.terminal = in.Flag();
}

void ReadEnvironment(Reader& in, Replay& replay) {
  replay.start.environment.resize(in.Count());
  for (EnvironmentRead& read : replay.start.environment) {
    read.name = in.Text();
    // Looks only at the entries before this one, as those after it are not read yet. A repeated
    // name could never be answered: ReplayHost::Environment returns the first match.
    for (const EnvironmentRead& other : replay.start.environment) {
      if (&other == &read) {
        break;
      }
      if (other.name == read.name) {
        in.Fail("the variable " + PrintableText(read.name) + " twice");
      }
    }
    if (in.Flag()) {
      read.value = in.Text();
    }
  }
}

// A poll's number as the distance from the one before; false for the first.
std::uint64_t NextPoll(Reader& in, std::uint64_t previous, std::uint64_t polls) {
  const std::uint64_t gap = in.Varint();
  // Compares the gap and not the sum, which could overflow. previous starts at 0 and has passed
  // this same check since, so it is never above polls.
  if (gap > polls - previous) {
    in.Fail("a poll after the last one");
  }
  return previous + gap;
}

void ReadEvents(Reader& in, Replay& replay) {
  // ReadSkips checks its polls against this number too, so the EVNT section has to come before
  // SKIP in kSections.
  replay.inputs.polls = in.Varint();
  if (replay.inputs.polls > kMostPolls) {
    in.Fail("more polls than any game has (" + std::to_string(replay.inputs.polls) + ", at most " +
            std::to_string(kMostPolls) + ")");
  }
  replay.inputs.events.resize(in.Count());
  std::uint64_t poll = 0;
  for (ReplayEvent& event : replay.inputs.events) {
    // A gap of 0 is allowed here: events at polls 5, 5 and 12 are stored as 5, 0, 7, and those
    // sharing a poll keep their order.
    poll = NextPoll(in, poll, replay.inputs.polls);
    event.poll = poll;
    const std::uint8_t kind = in.Byte();
    switch (static_cast<ReplayEvent::Kind>(kind)) {
    case ReplayEvent::Kind::Text: {
      const std::uint64_t codePoint = in.Varint();
      if (codePoint > 0x10FFFF) {
        in.Fail("a typed character is no Unicode character");
      }
      event.codePoint = static_cast<char32_t>(codePoint);
      break;
    }
    case ReplayEvent::Kind::Key: event.scanCode = in.Byte(); break;
    case ReplayEvent::Kind::KeyCode:
      event.character = in.Byte();
      event.scanCode = in.Byte();
      break;
    case ReplayEvent::Kind::Break: event.ctrlC = in.Flag(); break;
    case ReplayEvent::Kind::Quit: break;
    default: in.Fail("an event of unknown kind " + std::to_string(kind));
    }
    // Reached only for a kind the switch knows, since Fail does not return.
    event.kind = static_cast<ReplayEvent::Kind>(kind);
  }
}

void ReadSkips(Reader& in, Replay& replay) {
  replay.inputs.skips.resize(in.Count());
  std::uint64_t poll = 0;
  std::uint64_t skipped = 0;
  bool first = true;
  for (TimeSkip& skip : replay.inputs.skips) {
    const std::uint64_t at = NextPoll(in, poll, replay.inputs.polls);
    // The first skip may be at poll 0, where its gap is 0 as well; the flag keeps that from being
    // taken for a repeat.
    if (!first && at == poll) {
      in.Fail("two time skips at one poll");
    }
    first = false;
    poll = at;
    skip.poll = at;
    skip.microseconds = in.Varint();
    // Exactly a day is still accepted. Bounding each skip first also keeps the addition below from
    // overflowing.
    if (skip.microseconds == 0 || skip.microseconds > kLongestSkipMicroseconds) {
      in.Fail("a time skip of no time or of more than a day");
    }
    // Never past the limit, so never past what the sum holds.
    skipped += skip.microseconds;
    if (skipped > kLongestSkipsInAllMicroseconds) {
      in.Fail("time skips of more than three years in all");
    }
  }
}

// A byte a frame (CHEK, the first format-2 files).
void ReadChecks(Reader& in, Replay& replay) {
  const std::size_t count = in.Count();
  replay.frameChecks.resize(count);
  for (std::uint8_t& check : replay.frameChecks) {
    check = in.Byte();
  }
  // Makes the host compare whole bytes, and EncodeReplay write the CHEK form again.
  replay.frameCheckBits = 8;
}

// Half a byte a frame (CHK4): two frames a byte, the first in the low half; a last half
// unused is 0.
void ReadHalfByteChecks(Reader& in, Replay& replay) {
  // Counts frames, not bytes: 5 frames take 3 bytes, the last of them half used.
  const std::size_t count = in.Count(2);
  replay.frameChecks.clear();
  replay.frameChecks.reserve(count);
  for (std::size_t i = 0; i < count; i += 2) {
    const std::uint8_t both = in.Byte();
    // A byte of 0xB3 gives 3 for the first frame and 0xB for the next.
    replay.frameChecks.push_back(both & 0x0F);
    if (i + 1 < count) {
      replay.frameChecks.push_back(static_cast<std::uint8_t>(both >> 4));
    } else if ((both >> 4) != 0) {
      in.Fail("the frame checks end in half a byte that is not 0");
    }
  }
  replay.frameCheckBits = 4;
}

void ReadResult(Reader& in, Replay& replay) {
  ReplayResult& result = replay.result;
  const std::int64_t score = UnZigZag(in.Varint());
  // The score is unfolded and tested in 64 bits, so the cast below cannot change its value.
  if (score < INT32_MIN || score > INT32_MAX) {
    in.Fail("the score is out of range");
  }
  result.score = static_cast<std::int32_t>(score);
  result.frames = in.Varint();
  result.lastFrameDigest = in.Fixed(8);
  result.portDigest = in.Fixed(8);
  result.outputDigest = in.Fixed(8);
  // Only a first bound, as an entry takes at least ten bytes: a name's length, the writes and an
  // eight-byte digest. When the count is too high for the section, the reads below run out and
  // fail.
  result.files.resize(in.Count());
  for (WrittenFile& file : result.files) {
    file.name = in.Text();
    file.writes = in.Varint();
    file.digest = in.Fixed(8);
  }
}

using SectionReader = void (*)(Reader&, Replay&);
struct SectionKind {
  const char* tag;
  const char* name;
  SectionReader read;
  // Another tag the section may have, read otherwise (an earlier form of it); none when null.
  const char* otherTag = nullptr;
  // Must be set wherever otherTag is, as Decode calls it without a test for null.
  SectionReader readOther = nullptr;
};

// Every section, in the order the file has them.
constexpr SectionKind kSections[] = {
    {"HEAD", "header", ReadHead},
    {"STRT", "start", ReadStart},
    {"ENVR", "environment", ReadEnvironment},
    {"FILE", "start files", ReadFiles},
    {"SUPP", "game files", ReadSupplied},
    {"EVNT", "keys", ReadEvents},
    {"SKIP", "time skips", ReadSkips},
    {"CHK4", "frame checks", ReadHalfByteChecks, "CHEK", ReadChecks},
    {"RSLT", "result", ReadResult},
    {"END!", "end", nullptr},
};

// The message is put together before the call, even when the check holds, so whatever builds it
// must cope with good and bad files alike.
void Check(bool good, const std::string& what, std::size_t offset) {
  if (!good) {
    throw FormatError{what, offset};
  }
}

// What a file in an older format says of itself: the program version that made it.
std::string OlderFormat(std::string_view bytes, std::uint16_t version) {
  std::string made = "an older version of Glimmerhunter";
  // Its first section is the header, and that begins with the program's version.
  constexpr std::size_t kHeadText = kMagicSize + 2 + 8;
  // The version text's length is at byte 18: magic 8, format version 2, then the section's tag and
  // length, 4 each.
  if (bytes.size() > kHeadText && bytes.substr(kMagicSize + 2, 4) == "HEAD") {
    const auto size = static_cast<unsigned char>(bytes[kHeadText]);
    // Only a length below 128 is a whole number in one byte. A longer or empty text, or one that
    // runs past the file, leaves the general wording; no checksum has been tested at this point.
    if (size < 0x80 && size > 0 && bytes.size() - kHeadText - 1 >= size) {
      made = "Glimmerhunter " + PrintableText(bytes.substr(kHeadText + 1, size));
    }
  }
  return "this replay was made by " + made + " in replay format " + std::to_string(version) +
         ", which Glimmerhunter " GH_VERSION " no longer plays";
}

Replay Decode(std::string_view bytes) {
  Check(bytes.size() >= kMagicSize && bytes.substr(0, kMagicSize) == kMagic,
        "this is not a Glimmerhunter replay (it does not begin with GHREPLAY)", 0);
  Check(bytes.size() >= kMagicSize + 2, "the file ends before its format version", kMagicSize);
  const auto version = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[8]) |
                                                  static_cast<unsigned char>(bytes[9]) << 8);
  // OlderFormat runs for every file that gets this far, whatever its version, because arguments
  // are evaluated before the call.
  Check(version != 1, OlderFormat(bytes, version), kMagicSize);
  Check(version == kReplayFormatVersion,
        "the replay is in format version " + std::to_string(version) + ", this program reads " +
            std::to_string(kReplayFormatVersion) +
            (version > kReplayFormatVersion ? " (it comes from a newer program)" : ""),
        kMagicSize);
  Replay replay;
  std::size_t at = kMagicSize + 2;
  for (const SectionKind& kind : kSections) {
    // Room for the tag and the length. at never passes the file's end, so the subtraction here and
    // those below do not wrap.
    Check(bytes.size() - at >= 8,
          std::string("the file ends where its ") + kind.name + " section should begin", at);
    const bool earlierForm =
        kind.otherTag != nullptr && bytes.substr(at, 4) == std::string_view(kind.otherTag, 4);
    Check(earlierForm || bytes.substr(at, 4) == std::string_view(kind.tag, 4),
          std::string("the ") + kind.name + " section (" + kind.tag + ") is missing", at);
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 4 + i])) << (8 * i);
    }
    // The order matters: once the length is known to fit, the second subtraction cannot wrap, and
    // it then asks for the checksum's four bytes.
    Check(length <= bytes.size() - at - 8 && bytes.size() - at - 8 - length >= 4,
          std::string("the ") + kind.name + " section runs past the end of the file", at + 4);
    // Tag, length and payload, the same bytes that Section took its checksum over.
    const std::string_view whole = bytes.substr(at, 8 + length);
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
      stored |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 8 + length + i]))
                << (8 * i);
    }
    // Tested before the payload is read, so accidental damage is reported as such and not as some
    // odd value inside the section.
    Check(Crc32(whole) == stored,
          std::string("the ") + kind.name + " section is damaged (its checksum does not match)",
          at);
    if (kind.read) {
      // The payload starts 8 bytes into the section, and passing that as the base makes the
      // reader's error offsets count from the start of the file.
      Reader in(bytes.substr(at + 8, length), at + 8, kind.name);
      (earlierForm ? kind.readOther : kind.read)(in, replay);
      in.End();
    } else {
      Check(length == 0, "the end section is not empty", at);
    }
    // Past the checksum as well: an empty section such as END! takes 12 bytes.
    at += 8 + length + 4;
  }
  Check(at == bytes.size(), "there are bytes after the end of the replay", at);
  return replay;
}

} // namespace

// Writes the sections in the order of kSections, which Decode insists on; a new section needs its
// place in both. Within a section the order and width of the fields must match its reader. The
// limits that the readers enforce are not tested here.
std::string EncodeReplay(const Replay& replay) {
  Writer file;
  file.Raw(std::string_view(kMagic, kMagicSize));
  file.Fixed(kReplayFormatVersion, 2);
  {
    Writer out;
    out.Text(replay.programVersion);
    out.Text(replay.recordedOn);
    out.Text(replay.recordedAt);
    out.Varint(replay.game);
    out.Text(replay.ending);
    Section(file, "HEAD", out);
  }
  {
    Writer out;
    const WallTime& time = replay.start.timeOfDay;
    out.Byte(static_cast<std::uint8_t>(time.hours));
    out.Byte(static_cast<std::uint8_t>(time.minutes));
    out.Byte(static_cast<std::uint8_t>(time.seconds));
    out.Byte(static_cast<std::uint8_t>(time.hundredths));
    out.Byte(replay.start.terminal ? 1 : 0);
    Section(file, "STRT", out);
  }
  {
    Writer out;
    out.Varint(replay.start.environment.size());
    for (const EnvironmentRead& read : replay.start.environment) {
      out.Text(read.name);
      // The flag tells a variable without a value from one whose value is empty.
      out.Byte(read.value ? 1 : 0);
      if (read.value) {
        out.Text(*read.value);
      }
    }
    Section(file, "ENVR", out);
  }
  {
    Writer out;
    out.Varint(replay.startFiles.size());
    for (const ReplayFile& start : replay.startFiles) {
      out.Text(start.name);
      out.Byte(start.contents ? 1 : 0);
      if (start.contents) {
        out.Text(*start.contents);
      }
    }
    Section(file, "FILE", out);
  }
  {
    Writer out;
    out.Varint(replay.suppliedFiles.size());
    for (const ReplaySuppliedFile& supplied : replay.suppliedFiles) {
      out.Text(supplied.name);
      out.Byte(supplied.digest ? 1 : 0);
      if (supplied.digest) {
        out.Fixed(*supplied.digest, 8);
      }
    }
    Section(file, "SUPP", out);
  }
  const ReplayInputs& inputs = replay.inputs;
  {
    Writer out;
    out.Varint(inputs.polls);
    out.Varint(inputs.events.size());
    std::uint64_t previous = 0;
    for (const ReplayEvent& event : inputs.events) {
      // Relies on the events being in poll order: an earlier poll after a later one would wrap to
      // a huge gap, which NextPoll refuses.
      out.Varint(event.poll - previous);
      previous = event.poll;
      out.Byte(static_cast<std::uint8_t>(event.kind));
      switch (event.kind) {
      case ReplayEvent::Kind::Text: out.Varint(event.codePoint); break;
      case ReplayEvent::Kind::Key: out.Byte(event.scanCode); break;
      case ReplayEvent::Kind::KeyCode:
        out.Byte(event.character);
        out.Byte(event.scanCode);
        break;
      case ReplayEvent::Kind::Break: out.Byte(event.ctrlC ? 1 : 0); break;
      case ReplayEvent::Kind::Quit: break;
      }
    }
    Section(file, "EVNT", out);
  }
  {
    Writer out;
    out.Varint(inputs.skips.size());
    std::uint64_t previous = 0;
    for (const TimeSkip& skip : inputs.skips) {
      // Skips must be in order too, and no two at one poll, or ReadSkips refuses the file.
      out.Varint(skip.poll - previous);
      previous = skip.poll;
      out.Varint(skip.microseconds);
    }
    Section(file, "SKIP", out);
  }
  {
    // A file read in the earlier form is written back in it, as it was.
    Writer out;
    // The number of frames in both forms, so the half-byte form can tell an odd last frame from a
    // pair.
    out.Varint(replay.frameChecks.size());
    if (replay.frameCheckBits >= 8) {
      for (std::uint8_t check : replay.frameChecks) {
        out.Byte(check);
      }
      Section(file, "CHEK", out);
    } else {
      for (std::size_t i = 0; i < replay.frameChecks.size(); i += 2) {
        // An odd last frame leaves the high half 0, as ReadHalfByteChecks demands.
        const std::uint8_t second =
            i + 1 < replay.frameChecks.size() ? KeptCheck(replay.frameChecks[i + 1], 4) : 0;
        // Checks of 3 and 0xB go out as 0xB3, the earlier frame in the low half.
        out.Byte(static_cast<std::uint8_t>(KeptCheck(replay.frameChecks[i], 4) | second << 4));
      }
      Section(file, "CHK4", out);
    }
  }
  {
    Writer out;
    const ReplayResult& result = replay.result;
    out.Varint(ZigZag(result.score));
    out.Varint(result.frames);
    out.Fixed(result.lastFrameDigest, 8);
    out.Fixed(result.portDigest, 8);
    out.Fixed(result.outputDigest, 8);
    out.Varint(result.files.size());
    for (const WrittenFile& written : result.files) {
      out.Text(written.name);
      out.Varint(written.writes);
      out.Fixed(written.digest, 8);
    }
    Section(file, "RSLT", out);
  }
  Writer end;
  Section(file, "END!", end);
  // bytes() returns a reference, so without the move the whole file would be copied.
  return std::move(file.bytes());
}

ReplayReadResult DecodeReplay(std::string_view bytes) {
  ReplayReadResult result;
  // Refused before any of it is decoded or its checksums are computed.
  if (bytes.size() > kLargestReplayBytes) {
    result.error = "the file is " + std::to_string(bytes.size()) +
                   " bytes long, more than any replay (at most " +
                   std::to_string(kLargestReplayBytes) + ")";
    return result;
  }
  try {
    // Decode throws before the assignment when the file is bad, so replay stays empty and callers
    // can test it alone.
    result.replay = Decode(bytes);
  } catch (const FormatError& error) {
    // Only format errors become a message; anything else thrown, such as running out of memory,
    // goes on to the caller.
    result.error = error.what + " (at byte " + std::to_string(error.offset) + ")";
  }
  return result;
}

} // namespace gh
