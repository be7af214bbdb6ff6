/*
 * Turns a Replay into the bytes of a replay file and back. Encoding fills one payload buffer per
 * section and frames each with a tag, a length and a checksum. Decoding walks a table of the
 * expected sections in order, checks each frame and then lets that section's reader parse the
 * payload into the same Replay. The two directions mirror each other by hand, so a change to the
 * order, width or meaning of a field has to be made on both sides. Anything malformed is thrown as
 * a FormatError with its byte offset, which becomes an error text at the public entry point.
 */
#include "replay/ReplayFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/Host.h"
#include "platform/Keyboard.h"

namespace gh {
namespace {

// The array has nine elements with its terminating zero; kMagicSize keeps that zero out of the
// file.
constexpr char kMagic[] = "GHREPLAY";
constexpr std::size_t kMagicSize = 8;
// A text or file in a replay is at most this long (the data files are a line each).
constexpr std::size_t kLongestText = 1u << 20;

// The usual reflected CRC-32, taken a byte at a time. The table is worked out once, on the first
// call: entry i is what eight single-bit steps make of the byte i.
std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) {
        value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      }
      entries[i] = value;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    // The low byte of the running value, mixed with the input byte, picks the table entry; the
    // other three bytes move down.
    crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

// --- Writing ---

class Writer {
public:
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // Writes the lowest size bytes of value, least significant first, so the file is the same
  // whatever the machine's byte order: 0x0102 in two bytes becomes 02 01. Higher bytes are dropped
  // silently.
  void Fixed(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      Byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  // Seven bits to a byte, lowest first, with the top bit set on each byte but the last. 300
  // becomes AC 02: its low seven bits are 2C, marked with 80, and 300 >> 7 leaves 2. Zero still
  // takes one byte, which Reader::Count relies on.
  void Varint(std::uint64_t value) {
    while (value >= 0x80) {
      Byte(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    Byte(static_cast<std::uint8_t>(value));
  }
  void Text(std::string_view text) {
    Varint(text.size());
    bytes_.append(text);
  }
  void Raw(std::string_view bytes) { bytes_.append(bytes); }
  std::string& bytes() { return bytes_; }

private:
  std::string bytes_;
};

// The number of runs, then a count and a value for each; ReadRuns is its counterpart.
void Runs(Writer& out, const std::vector<ValueRun>& runs) {
  out.Varint(runs.size());
  for (const ValueRun& run : runs) {
    out.Varint(run.count);
    out.Varint(run.value);
  }
}

// Frames a finished payload and appends it to file. The payload has to be complete first because
// its length goes before it. The tag is taken as an array of five so that only a four-letter
// literal, or an array like one, fits.
void Section(Writer& file, const char (&tag)[5], Writer& payload) {
  Writer section;
  section.Raw(std::string_view(tag, 4));
  section.Fixed(payload.bytes().size(), 4);
  section.Raw(payload.bytes());
  // The checksum is taken over tag and length too, so damage to either is noticed as well as
  // damage to the payload.
  const std::uint32_t crc = Crc32(section.bytes());
  file.Raw(section.bytes());
  file.Fixed(crc, 4);
}

// --- Reading ---

struct FormatError {
  // Thrown by Reader::Fail and Check and caught in DecodeReplay, so it does not leave this file.
  std::string what;
  std::size_t offset;
};

// Reads one section's bytes; offsets in errors count from the start of the file.
class Reader {
public:
  Reader(std::string_view bytes, std::size_t base, std::string_view section)
      : bytes_(bytes), base_(base), section_(section) {}

  // Reports the current position. Methods that have already read past the bad value set at_ back
  // before calling this, so that the offset names where the value begins. As it does not return,
  // callers need no path for a failed read.
  [[noreturn]] void Fail(const std::string& what) const {
    throw FormatError{std::string(section_) + " section: " + what, base_ + at_};
  }
  std::uint8_t Byte() {
    if (at_ >= bytes_.size()) {
      Fail("ends in the middle of a value");
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  // Counterpart of Writer::Fixed. Going through Byte, it fails at the end of the section instead
  // of reading into what follows.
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
      // Nine bytes carry 63 bits, so a tenth has room for one bit only. A tenth byte above 1
      // either has bits beyond the 64th or asks for an eleventh byte; refusing both also bounds
      // the loop.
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
  // A count of items that each take at least one byte: never more than the bytes left.
  std::size_t Count() {
    const std::size_t start = at_;
    const std::uint64_t count = Varint();
    // Callers size their vectors by the result before reading any entry, so this limit keeps a
    // damaged count from asking for a huge allocation. at_ is never beyond the end, so the
    // subtraction cannot wrap.
    if (count > bytes_.size() - at_) {
      at_ = start;
      Fail("counts more entries than it has bytes");
    }
    return static_cast<std::size_t>(count);
  }
  std::string Text() {
    const std::size_t start = at_;
    const std::uint64_t size = Varint();
    // The size is compared with the bytes left rather than added to at_, as a sum with a huge size
    // could wrap around and pass.
    if (size > kLongestText || size > bytes_.size() - at_) {
      at_ = start;
      Fail("a text runs past the end of the section");
    }
    std::string text(bytes_.substr(at_, static_cast<std::size_t>(size)));
    at_ += static_cast<std::size_t>(size);
    return text;
  }
  // Only 0 and 1 are accepted, so each flag has a single spelling in the file.
  bool Flag() {
    const std::uint8_t value = Byte();
    if (value > 1) {
      --at_;
      Fail("a yes-or-no value is neither");
    }
    return value == 1;
  }
  // Called after a section's reader is done: bytes left over mean that the reader and the writer
  // disagree about the layout, even where each value looked valid.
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

std::vector<ValueRun> ReadRuns(Reader& in) {
  std::vector<ValueRun> runs(in.Count());
  for (ValueRun& run : runs) {
    run.count = in.Varint();
    // A replay hands out a run's value before it compares the count, so a run of zero would still
    // answer one question and shift those after it.
    if (run.count == 0) {
      in.Fail("a run of no values");
    }
    run.value = in.Varint();
  }
  return runs;
}

void ReadHead(Reader& in, Replay& replay) {
  replay.programVersion = in.Text();
  replay.recordedOn = in.Text();
  replay.recordedAt = in.Text();
  // Games are numbered from 1, and the number has to fit the 32-bit field it is narrowed to below.
  const std::uint64_t game = in.Varint();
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
    // The flag keeps a missing file apart from an empty one: 0 leaves contents unset, while 1
    // followed by a text of size 0 gives an empty string.
    if (in.Flag()) {
      file.contents = in.Text();
    }
  }
}

void ReadSupplied(Reader& in, Replay& replay) {
  replay.suppliedFiles.resize(in.Count());
  for (ReplaySuppliedFile& file : replay.suppliedFiles) {
    file.name = in.Text();
    if (in.Flag()) {
      file.digest = in.Fixed(8);
    }
  }
}

// Readings since the last correction (the first: its reading's number) and the value.
std::vector<Correction> ReadCorrections(Reader& in, bool valueNeverZero) {
  // Corrections at readings 5, 8 and 20 are stored with the gaps 5, 3 and 12, which keeps the
  // numbers short. Summing the gaps also guarantees a rising order, which a replay needs as it
  // only ever looks at the next correction.
  std::vector<Correction> corrections(in.Count());
  std::uint64_t index = 0;
  bool first = true;
  for (Correction& correction : corrections) {
    const std::uint64_t gap = in.Varint();
    // The first gap may be 0, since reading 0 can be corrected; a later 0 would name the same
    // reading twice.
    if (!first && gap == 0) {
      in.Fail("two corrections of one reading");
    }
    // ~index is the largest 64-bit number less index, that is, the most that can be added without
    // wrapping.
    if (gap > ~index) {
      in.Fail("a reading's number is too large");
    }
    index += gap;
    first = false;
    correction.readIndex = index;
    correction.value = in.Varint();
    // Moving the clock on by nothing is no correction, but an audio queue corrected to 0 frames is
    // simply empty; the caller says which rule holds.
    if (valueNeverZero && correction.value == 0) {
      in.Fail("a correction of nothing");
    }
  }
  return corrections;
}

// Needs the corrections in rising order of readIndex: the difference is unsigned, so a step
// backwards would wrap to a huge gap.
void WriteCorrections(Writer& out, const std::vector<Correction>& corrections) {
  out.Varint(corrections.size());
  std::uint64_t previous = 0;
  for (const Correction& correction : corrections) {
    out.Varint(correction.readIndex - previous);
    out.Varint(correction.value);
    previous = correction.readIndex;
  }
}

void ReadClock(Reader& in, Replay& replay) {
  replay.inputs.clock = ReadCorrections(in, true);
}

void ReadEvents(Reader& in, Replay& replay) {
  replay.inputs.pumps = in.Varint();
  replay.inputs.events.resize(in.Count());
  std::uint64_t pump = 0;
  for (ReplayEvent& event : replay.inputs.events) {
    // Unlike corrections, events may share a pump, so a gap of 0 is allowed: events at pumps 4, 4
    // and 9 are stored with the gaps 4, 0 and 5.
    const std::uint64_t gap = in.Varint();
    if (gap > ~pump) {
      in.Fail("a pump's number is too large");
    }
    pump += gap;
    event.pumpIndex = pump;
    // Pumps count from 0, so with 10 pumps the last event can be at pump 9. An event beyond that
    // would never be delivered.
    if (pump >= replay.inputs.pumps) {
      in.Fail("an event after the last pump");
    }
    const std::uint8_t kind = in.Byte();
    // The kind decides which fields follow, and those not read keep their defaults. An unknown
    // kind has to fail, because without its length the next event could not be found.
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
    event.kind = static_cast<ReplayEvent::Kind>(kind);
  }
}

void ReadWallTimes(Reader& in, Replay& replay) {
  replay.inputs.wallTimes.resize(in.Count());
  for (WallTime& time : replay.inputs.wallTimes) {
    time.hours = in.Byte();
    time.minutes = in.Byte();
    time.seconds = in.Byte();
    time.hundredths = in.Byte();
    // The bytes are unsigned, so only the upper limits need a check.
    if (time.hours > 23 || time.minutes > 59 || time.seconds > 59 || time.hundredths > 99) {
      in.Fail("a time of day that no clock shows");
    }
  }
}

// Each read names its variable by a number (0: a name not read before, which follows) and
// says whether it is unset (0), has a value that follows (1) or the one it had when last read
// (2): a variable read at every sound costs two bytes.
enum EnvironmentState : std::uint8_t { kUnset = 0, kValue = 1, kSameValue = 2 };

void ReadEnvironment(Reader& in, Replay& replay) {
  // names and last grow together, one entry for each variable in the order first met, just as in
  // EncodeReplay. Numbers in the file are positions in these lists plus one.
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> last;
  replay.inputs.environment.resize(in.Count());
  for (EnvironmentRead& read : replay.inputs.environment) {
    const std::uint64_t number = in.Varint();
    if (number > names.size()) {
      in.Fail("a variable numbered before it was named");
    }
    if (number == 0) {
      // The new variable starts with an empty last value, so a first read that claims to keep its
      // value is refused below.
      names.push_back(in.Text());
      last.emplace_back();
    }
    // After a new name its entry is the last one; otherwise number 1 stands for index 0.
    const std::size_t index = number == 0 ? names.size() - 1 : number - 1;
    read.name = names[index];
    switch (in.Byte()) {
    case kUnset: read.value.reset(); break;
    case kValue: read.value = in.Text(); break;
    case kSameValue:
      if (!last[index]) {
        in.Fail("a variable said to keep a value it never had");
      }
      read.value = last[index];
      break;
    default: in.Fail("a variable neither set nor unset");
    }
    // An unset variable is remembered as well: after it, a value has to be written out again
    // before it can be said to be the same.
    last[index] = read.value;
  }
}

void ReadChecks(Reader& in, Replay& replay) {
  const std::size_t count = in.Count();
  replay.frameChecks.resize(count);
  for (std::uint8_t& check : replay.frameChecks) {
    check = in.Byte();
  }
}

void ReadResult(Reader& in, Replay& replay) {
  ReplayResult& result = replay.result;
  // ZigZag keeps small negative scores short: 3 is stored as 6 and -3 as 5. The range is checked
  // in 64 bits, before the narrowing.
  const std::int64_t score = UnZigZag(in.Varint());
  if (score < INT32_MIN || score > INT32_MAX) {
    in.Fail("the score is out of range");
  }
  result.score = static_cast<std::int32_t>(score);
  result.frames = in.Varint();
  result.lastFrameDigest = in.Fixed(8);
  result.portDigest = in.Fixed(8);
  result.outputDigest = in.Fixed(8);
  result.files.resize(in.Count());
  for (WrittenFile& file : result.files) {
    file.name = in.Text();
    file.writes = in.Varint();
    file.digest = in.Fixed(8);
  }
}

using SectionReader = void (*)(Reader&, Replay&);
// One row of the section table: the tag as it is in the file, the name used in messages, and the
// payload's reader, which is null for the end section.
struct SectionKind {
  const char* tag;
  const char* name;
  SectionReader read;
};

// This and the small readers after it give the shared list readers the signature the section table
// needs, each with its own target list.
void ReadWaits(Reader& in, Replay& r) {
  r.inputs.waits = ReadRuns(in);
}
void ReadRefresh(Reader& in, Replay& r) {
  r.inputs.refreshRates = ReadRuns(in);
}
void ReadAudioRates(Reader& in, Replay& r) {
  r.inputs.audioRates = ReadRuns(in);
}
void ReadAudioQueue(Reader& in, Replay& replay) {
  // Zero is allowed here, as the value is a queue length and not a step.
  replay.inputs.audioQueue = ReadCorrections(in, false);
}
void ReadTerminal(Reader& in, Replay& r) {
  r.inputs.terminal = ReadRuns(in);
}

// Every section, in the order the file has them.
constexpr SectionKind kSections[] = {
    {"HEAD", "header", ReadHead},
    {"FILE", "start files", ReadFiles},
    {"SUPP", "game files", ReadSupplied},
    {"CLOK", "clock", ReadClock},
    {"EVNT", "keys", ReadEvents},
    {"WAIT", "waits", ReadWaits},
    {"RFSH", "refresh rate", ReadRefresh},
    {"ARAT", "audio rate", ReadAudioRates},
    {"QAUD", "audio queue", ReadAudioQueue},
    {"TERM", "terminal", ReadTerminal},
    {"WALL", "time of day", ReadWallTimes},
    {"ENVR", "environment", ReadEnvironment},
    {"CHEK", "frame checks", ReadChecks},
    {"RSLT", "result", ReadResult},
    {"END!", "end", nullptr},
};

// For the framing around the sections, where no Reader exists yet; offset counts from the start of
// the file.
void Check(bool good, const std::string& what, std::size_t offset) {
  if (!good) {
    throw FormatError{what, offset};
  }
}

// Each step reads only bytes that the checks before it have shown to be there, so the order of the
// checks matters. The Replay is filled section by section and returned only when all have passed.
Replay Decode(std::string_view bytes) {
  Check(bytes.size() >= kMagicSize && bytes.substr(0, kMagicSize) == kMagic,
        "this is not a Glimmerhunter replay (it does not begin with GHREPLAY)", 0);
  Check(bytes.size() >= kMagicSize + 2, "the file ends before its format version", kMagicSize);
  // Low byte first, as Writer::Fixed wrote it: 01 00 is version 1.
  const auto version = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[8]) |
                                                  static_cast<unsigned char>(bytes[9]) << 8);
  // Only this exact version is accepted, older ones included in the refusal, because the sections
  // carry no layout information of their own.
  Check(version == kReplayFormatVersion,
        "the replay is in format version " + std::to_string(version) + ", this program reads " +
            std::to_string(kReplayFormatVersion) +
            (version > kReplayFormatVersion ? " (it comes from a newer program)" : ""),
        kMagicSize);
  Replay replay;
  std::size_t at = kMagicSize + 2;
  for (const SectionKind& kind : kSections) {
    // Four bytes of tag and four of length. at is never beyond the end here, as the length check
    // of the section before allowed for its checksum too.
    Check(bytes.size() - at >= 8,
          std::string("the file ends where its ") + kind.name + " section should begin", at);
    Check(bytes.substr(at, 4) == std::string_view(kind.tag, 4),
          std::string("the ") + kind.name + " section (" + kind.tag + ") is missing", at);
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 4 + i])) << (8 * i);
    }
    // Written as subtractions so that a huge length cannot wrap. With 20 bytes left there are 12
    // after tag and length: a length of 8 leaves the 4 for the checksum, while 9 leaves 3 and is
    // refused. The second half is only evaluated once the first holds.
    Check(length <= bytes.size() - at - 8 && bytes.size() - at - 8 - length >= 4,
          std::string("the ") + kind.name + " section runs past the end of the file", at + 4);
    const std::string_view whole = bytes.substr(at, 8 + length);
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
      stored |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 8 + length + i]))
                << (8 * i);
    }
    // Checked before the payload is parsed, so that damage is reported as damage and not as some
    // odd value inside the section.
    Check(Crc32(whole) == stored,
          std::string("the ") + kind.name + " section is damaged (its checksum does not match)",
          at);
    if (kind.read) {
      // The reader sees this payload alone and cannot run into the next section; at + 8 makes its
      // offsets count from the start of the file.
      Reader in(bytes.substr(at + 8, length), at + 8, kind.name);
      kind.read(in, replay);
      in.End();
    } else {
      Check(length == 0, "the end section is not empty", at);
    }
    // On past tag and length, payload and checksum.
    at += 8 + length + 4;
  }
  Check(at == bytes.size(), "there are bytes after the end of the replay", at);
  return replay;
}

} // namespace

// Sections have to be written in the order of kSections, since Decode expects each at its place
// and does not search. Values are not validated here: a Replay that breaks a rule of the readers
// is written all the same and refused when read.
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
    WriteCorrections(out, inputs.clock);
    Section(file, "CLOK", out);
  }
  {
    Writer out;
    out.Varint(inputs.pumps);
    out.Varint(inputs.events.size());
    // Events are stored by the distance between their pumps and so have to be in order of
    // pumpIndex.
    std::uint64_t previous = 0;
    for (const ReplayEvent& event : inputs.events) {
      out.Varint(event.pumpIndex - previous);
      previous = event.pumpIndex;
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
  const std::pair<const char*, const std::vector<ValueRun>*> runs[] = {
      {"WAIT", &inputs.waits},
      {"RFSH", &inputs.refreshRates},
      {"ARAT", &inputs.audioRates},
  };
  for (const auto& [tag, values] : runs) {
    Writer out;
    Runs(out, *values);
    // Section takes a reference to an array of five, which the pointer in the pair cannot give, so
    // the tag is copied into one.
    const char name[5] = {tag[0], tag[1], tag[2], tag[3], 0};
    Section(file, name, out);
  }
  {
    Writer out;
    WriteCorrections(out, inputs.audioQueue);
    Section(file, "QAUD", out);
  }
  {
    Writer term;
    Runs(term, inputs.terminal);
    Section(file, "TERM", term);
  }
  {
    Writer out;
    out.Varint(inputs.wallTimes.size());
    for (const WallTime& time : inputs.wallTimes) {
      out.Byte(static_cast<std::uint8_t>(time.hours));
      out.Byte(static_cast<std::uint8_t>(time.minutes));
      out.Byte(static_cast<std::uint8_t>(time.seconds));
      out.Byte(static_cast<std::uint8_t>(time.hundredths));
    }
    Section(file, "WALL", out);
  }
  {
    Writer out;
    out.Varint(inputs.environment.size());
    // Built up in step with the lists in ReadEnvironment; both sides have to add a name at the
    // same moment, or the numbers would mean different variables.
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> last;
    for (const EnvironmentRead& read : inputs.environment) {
      auto known = std::find(names.begin(), names.end(), read.name);
      const std::size_t index = static_cast<std::size_t>(known - names.begin());
      if (known == names.end()) {
        out.Varint(0);
        out.Text(read.name);
        names.push_back(read.name);
        last.emplace_back();
      } else {
        // Moved up by one because 0 announces a new name.
        out.Varint(index + 1);
      }
      // Unset is tested first, so the comparison after it only says "same" of a value that is
      // really there. Reads of one variable as "a", "a", unset, "a" are written as value, same,
      // unset, value.
      if (!read.value) {
        out.Byte(kUnset);
      } else if (last[index] == read.value) {
        out.Byte(kSameValue);
      } else {
        out.Byte(kValue);
        out.Text(*read.value);
      }
      last[index] = read.value;
    }
    Section(file, "ENVR", out);
  }
  {
    Writer out;
    out.Varint(replay.frameChecks.size());
    for (std::uint8_t check : replay.frameChecks) {
      out.Byte(check);
    }
    Section(file, "CHEK", out);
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
  // An empty payload, so the end section is 12 bytes: tag, length and checksum. It lets the reader
  // tell a finished file from one cut off between two sections.
  Writer end;
  Section(file, "END!", end);
  return std::move(file.bytes());
}

// Exactly one half of the result is filled: the replay on success, the error text otherwise. Only
// FormatError is turned into text; other exceptions, such as a failed allocation, pass through to
// the caller.
ReplayReadResult DecodeReplay(std::string_view bytes) {
  ReplayReadResult result;
  // Tested before anything is read, which also bounds what the counts inside can make the decoder
  // allocate.
  if (bytes.size() > kLargestReplayBytes) {
    result.error = "the file is " + std::to_string(bytes.size()) +
                   " bytes long, more than any replay (at most " +
                   std::to_string(kLargestReplayBytes) + ")";
    return result;
  }
  try {
    // The assignment happens only if Decode returns, so a half-read replay is never handed out.
    result.replay = Decode(bytes);
  } catch (const FormatError& error) {
    result.error = error.what + " (at byte " + std::to_string(error.offset) + ")";
  }
  return result;
}

} // namespace gh
