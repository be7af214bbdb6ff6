// A host that answers the machine from a replay, comparing frames and maybe showing them.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "replay/OutputTracker.h"
#include "replay/Replay.h"
#include "replay/ReplayWatch.h"

namespace gh {

class Machine;

// A host that answers the machine from a replay: its start, then each event at the poll it
// was recorded at and each time skip at its poll; the machine neither waits for real time
// nor measures stalls meanwhile. It compares each frame's check with the recording's and
// notes the first that differs.
//
// With a display host it can show the replayed game there: from BeginShowing on, frames go
// to the display and the replay keeps the recorded pace of the machine's time (or a
// multiple of it); the display's keys do nothing but stop the replay (Escape, closing the
// window) and fast-forward (F or Tab). Pause is the display's own. Without a display, or
// before BeginShowing, it runs as fast as the machine goes, the display's keys and its
// closing still heard every so many polls. The shown game's sound goes to the display at the
// recorded pace, none of it while fast-forward is on.
//
// A watch (an exporter) is told the shown game's pictures and sound, with their moments on
// the machine's time, whether or not there is a display.
//
// The run is bounded by the replay itself: one that goes on further past its last input
// than the game can go by itself (replay/ReplayBounds.h) waits for inputs the replay does
// not have, and is ended there as a difference. A stop asked by a signal
// (replay/ReplayStop.h) ends it as the viewer's Escape does.
class ReplayHost : public Host {
public:
  // How much faster than recorded fast-forward plays.
  static constexpr double kFastForward = 8.0;

  ReplayHost(const Replay& replay, OutputTracker& tracker, Host* display = nullptr);

  // The machine being replayed, whose polls the events and skips are counted in.
  void Attach(const Machine& machine) { machine_ = &machine; }
  // The replayed game begins: from now on the display shows it at the recorded pace.
  void BeginShowing();
  // The replayed game is over: the machine is told the window was closed at its next pump.
  // The display keeps the game's last picture (a copy of it), not what the program draws on
  // its way out.
  void EndReplay();
  // Told the shown game from BeginShowing on (none: nothing is told).
  void Watch(ReplayWatch* watch) { watch_ = watch; }
  // False: frames are neither checked nor digested (what the checks cost, measured).
  void CheckFrames(bool check) { checkFrames_ = check; }
  // Told each time the viewer turns fast-forward on (true) or off, for the display to say.
  void OnFastForward(std::function<void(bool)> told) { fastForwardTold_ = std::move(told); }
  // The replayed machine's time now.
  double clockSeconds() const;
  // True when the viewer (or a signal) stopped the replay before its end.
  bool stoppedByViewer() const { return stoppedByViewer_; }

  struct Difference {
    std::uint64_t frame = 0; // counted from 1
    double seconds = 0.0;    // on the replayed machine's time
    std::string what;
  };
  // The first place where the replay went otherwise than the recording, if any.
  const std::optional<Difference>& firstDifference() const { return difference_; }

  void Present(const FrameView& frame) override;
  void PumpEvents(HostInput& input) override;
  double MonotonicSeconds() override { return clockSeconds(); }
  void Sleep(double) override {}
  bool WaitForEvent(double) override { return true; }
  WallTime LocalTime() override { return replay_.start.timeOfDay; }
  double TimeSkip(double seconds) override;
  bool PacesRealTime() override { return false; }
  std::optional<std::string> Environment(const std::string& name) override;
  bool ConsoleIsTerminal() override { return replay_.start.terminal; }
  void WriteStandardOutput(std::string_view bytes) override;
  void WriteStandardError(std::string_view bytes) override;
  void ShowNote(std::string_view utf8) override;
  void PlayAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override;
  void AudioRests() override;

private:
  class Controls;
  std::uint64_t Poll() const;
  void NoteDifference(const std::string& what);
  void ToggleFastForward();
  // Holds the replay to the recorded pace (when shown) up to the replayed machine's now.
  void Pace();
  void PumpDisplay();

  const Replay& replay_;
  OutputTracker& tracker_;
  Host* display_;
  ReplayWatch* watch_ = nullptr;
  const Machine* machine_ = nullptr;
  std::uint64_t lastPoll_; // of the run: past it the replay has ended before its game

  std::size_t nextEvent_ = 0;
  std::size_t nextSkip_ = 0;
  std::uint64_t frames_ = 0;

  bool checkFrames_ = true;
  bool ending_ = false;
  bool stoppedByViewer_ = false;
  std::optional<Difference> difference_;

  // Showing on the display.
  bool showing_ = false;
  double speed_ = 1.0;
  std::function<void(bool)> fastForwardTold_;
  double paceClock_ = 0.0;   // the replayed machine's time ...
  double paceDisplay_ = 0.0; // ... and the display's at the last change of speed
  bool showingEnded_ = false;
  FrameView lastShown_;
  std::uint32_t presentsSincePump_ = 0;
  std::uint32_t pumpsUnshown_ = 0; // the machine's pumps since the display's, before showing
  int frameWidth_ = 0, frameHeight_ = 0;
  std::vector<std::uint8_t> framePixels_;
  std::array<Rgb, 256> framePalette_{};
};

} // namespace gh
