// What a program that keeps a shown replay (an exporter) is told of the replayed game.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/Host.h"

namespace gh {

// The replayed game's pictures and sound on the replayed machine's own time, from the
// picture it begins with until it ends (or the program does, for a game that never ends).
class ReplayWatch {
public:
  virtual ~ReplayWatch() = default;
  // The game begins at `seconds` of the machine's time, showing `frame` (the last picture
  // before it; no pixels when there was none).
  virtual void Begins(double seconds, const FrameView& frame) = 0;
  // A changed picture at `seconds`; false stops the replay there.
  virtual bool Frame(double seconds, const FrameView& frame) = 0;
  // Frames of the machine's sound stream (Host::kAudioStreamRate), the first of them stream
  // frame `first` (the machine's moment first / kAudioStreamRate); the stream is silent
  // where none are handed over.
  virtual void Sound(std::uint64_t first, const std::int16_t* stereoFrames,
                     std::size_t frameCount) = 0;
  // The game ended at `seconds`: nothing more is shown.
  virtual void Ends(double seconds) = 0;
};

} // namespace gh
