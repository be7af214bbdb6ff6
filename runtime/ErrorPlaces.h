#pragma once

#include <cstdint>

#include "runtime/RuntimeError.h"

namespace gh::place {

// Where each failing operation sits, as the fatal report shows it (SSSS:OOOO): one segment
// per part of the program, one offset per operation. Every raise site takes its place from
// here, so no two operations share one by accident.

// Console services.
inline constexpr std::uint16_t kConsoleSegment = 0x1A2C;
inline constexpr ErrorPlace kSetScreenMode{kConsoleSegment, 0x0048};
inline constexpr ErrorPlace kLocate{kConsoleSegment, 0x00B6};
inline constexpr ErrorPlace kSetColor{kConsoleSegment, 0x0112};
inline constexpr ErrorPlace kRoundPosition{kConsoleSegment, 0x01E4};

// File channels (offsets 0100h-01FFh) and the records read and written on them (0200h-02FFh).
inline constexpr std::uint16_t kFilesSegment = 0x1000;
inline constexpr ErrorPlace kOpen{kFilesSegment, 0x0110};
inline constexpr ErrorPlace kLowestFree{kFilesSegment, 0x0120};
inline constexpr ErrorPlace kClose{kFilesSegment, 0x0130};
inline constexpr ErrorPlace kRead{kFilesSegment, 0x0140};
inline constexpr ErrorPlace kWrite{kFilesSegment, 0x0150};
inline constexpr ErrorPlace kTruncate{kFilesSegment, 0x0160};
inline constexpr ErrorPlace kSeek{kFilesSegment, 0x0170};
inline constexpr ErrorPlace kLength{kFilesSegment, 0x0180};
inline constexpr ErrorPlace kRecordPastEnd{kFilesSegment, 0x0210};
inline constexpr ErrorPlace kRecordIntegerOverflow{kFilesSegment, 0x0220};
inline constexpr ErrorPlace kRecordFloatOverflow{kFilesSegment, 0x0230};
inline constexpr ErrorPlace kRecordFormatOverflow{kFilesSegment, 0x0240};

// The sound player and its settings.
inline constexpr std::uint16_t kSoundSegment = 0x2000;
inline constexpr ErrorPlace kBlasterDmaChannel{kSoundSegment, 0x0040};
inline constexpr ErrorPlace kSoundSeek{kSoundSegment, 0x0110};
inline constexpr ErrorPlace kSoundBlockLength{kSoundSegment, 0x0120};
inline constexpr ErrorPlace kSoundBlockMemory{kSoundSegment, 0x0128};
inline constexpr ErrorPlace kSoundProduct{kSoundSegment, 0x0140};
inline constexpr ErrorPlace kSoundDivision{kSoundSegment, 0x0148};
inline constexpr ErrorPlace kSoundTimeConstant{kSoundSegment, 0x0150};

// The title picture.
inline constexpr ErrorPlace kShortPicture{0x4000, 0x0120};

// The game's own arithmetic and memory.
inline constexpr std::uint16_t kGameSegment = 0x5000;
inline constexpr ErrorPlace kGameOverflow{kGameSegment, 0x0010};
inline constexpr ErrorPlace kGameOutOfMemory{kGameSegment, 0x0020};

} // namespace gh::place
