// The replayed game as an in-process run shows it, to hold the exported files to: its
// moments, its pictures' text and the sound card's stream, every piece where it was handed over.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/headless/HeadlessHost.h"
#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayRun.h"
#include "replay/ReplayWatch.h"
#include "support/ScreenReader.h"

namespace gh::test {

struct ShownPicture {
  double seconds = 0.0; // of the machine's time
  int width = 0, height = 0;
  std::vector<std::string> text; // ReadScreen's rows
  // The picture itself, for every kKeptEvery-th one.
  std::optional<PresentedFrame> frame;
};

constexpr std::size_t kKeptEvery = 8;

class GameReference : public ReplayWatch {
public:
  void Begins(double seconds, const FrameView& frame) override {
    begins = seconds;
    Keep(seconds, frame);
  }
  bool Frame(double seconds, const FrameView& frame) override {
    if (ends < 0.0) {
      Keep(seconds, frame);
    }
    return true;
  }
  void Sound(std::uint64_t first, const std::int16_t* frames, std::size_t count) override {
    if (ends < 0.0) {
      pieces.push_back({first, std::vector<std::int16_t>(frames, frames + 2 * count)});
    }
  }
  void Ends(double seconds) override { ends = seconds; }

  double end() const { return ends >= 0.0 ? ends : runEnded; }
  // The card's stream from `from` to `to` seconds of the machine's time, silence where
  // nothing was handed over.
  std::vector<std::int16_t> Track(double from, double to) const {
    const auto begin = static_cast<std::int64_t>(std::llround(from * Host::kAudioStreamRate));
    const auto stop = static_cast<std::int64_t>(std::llround(to * Host::kAudioStreamRate));
    std::vector<std::int16_t> track(static_cast<std::size_t>(2 * (stop - begin)), 0);
    for (const auto& [first, samples] : pieces) {
      for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(first + i) - begin;
        if (at >= 0 && at < stop - begin) {
          track[2 * at] = samples[2 * i];
          track[2 * at + 1] = samples[2 * i + 1];
        }
      }
    }
    return track;
  }

  double begins = -1.0;
  double ends = -1.0;
  double runEnded = 0.0;
  std::vector<ShownPicture> pictures;
  PresentedFrame last;
  std::vector<std::pair<std::uint64_t, std::vector<std::int16_t>>> pieces;

private:
  void Keep(double seconds, const FrameView& frame) {
    PresentedFrame copy;
    copy.width = frame.width;
    copy.height = frame.height;
    copy.pixels.assign(frame.pixels,
                       frame.pixels + static_cast<std::size_t>(frame.width) * frame.height);
    copy.palette = *frame.palette;
    ShownPicture shown{seconds, frame.width, frame.height, ReadScreen(ScreenImage(copy)), {}};
    if (pictures.size() % kKeptEvery == 0) {
      shown.frame = copy;
    }
    pictures.push_back(std::move(shown));
    last = std::move(copy);
  }
};

inline GameReference ReferenceRun(const Replay& replay, const ReplayFolders& folders) {
  GameReference reference;
  ReplayOptions options;
  options.checkFrames = false;
  options.watch = &reference;
  ReplayComparison comparison;
  std::string failure;
  EXPECT_TRUE(RunReplay(replay, folders, nullptr, comparison, failure, options)) << failure;
  reference.runEnded = comparison.replayedSeconds;
  return reference;
}

} // namespace gh::test
