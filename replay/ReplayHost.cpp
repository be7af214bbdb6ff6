// The replay host's implementation: events and skips at their polls, frames compared, pace.
// SPDX-License-Identifier: MIT
#include "replay/ReplayHost.h"

#include <algorithm>

#include "platform/AudioOutput.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "replay/ReplayBounds.h"
#include "replay/ReplayStop.h"

namespace gh {
namespace {

// While shown, the display's events are looked at after this many frames at the latest.
constexpr std::uint32_t kPresentsPerDisplayPump = 4;
// Before it is shown, the display's events are looked at once in this many of the machine's
// pumps: a few milliseconds of the fastest run, a small part of its time.
constexpr std::uint32_t kUnshownPumpsPerDisplayPump = 4096;
// The longest single wait for the pace, so that the display's keys are seen meanwhile.
constexpr double kLongestPaceWait = 0.05;
constexpr std::uint8_t kEscapeScanCode = 0x01;
constexpr std::uint8_t kTabScanCode = 0x0F;

} // namespace

// The viewer's keys while a replay is shown.
class ReplayHost::Controls : public HostInput {
public:
  explicit Controls(ReplayHost& host) : host_(host) {}
  // The viewer's keys act on the host alone and are not passed to the game, whose input comes from
  // the recording.
  void OnText(char32_t codePoint) override {
    if (codePoint == U'f' || codePoint == U'F') {
      host_.ToggleFastForward();
    }
  }
  void OnKey(std::uint8_t pcScanCode) override {
    if (pcScanCode == kEscapeScanCode) {
      host_.stoppedByViewer_ = true;
    } else if (pcScanCode == kTabScanCode) {
      host_.ToggleFastForward();
    }
  }
  void OnKeyCode(std::uint8_t, std::uint8_t) override {}
  // Only noted here. The game learns of it when PumpEvents next sends it a quit.
  void OnBreak(bool) override { host_.stoppedByViewer_ = true; }
  void OnQuit() override { host_.stoppedByViewer_ = true; }

private:
  ReplayHost& host_;
};

ReplayHost::ReplayHost(const Replay& replay, OutputTracker& tracker, Host* display)
    : replay_(replay), tracker_(tracker), display_(display), lastPoll_(LastPollOfRun(replay)) {}

// 0 until there is a machine, so only inputs recorded at poll 0 could be due before then.
std::uint64_t ReplayHost::Poll() const {
  return machine_ ? machine_->polls() : 0;
}

double ReplayHost::clockSeconds() const {
  return machine_ ? machine_->seconds() : 0.0;
}

void ReplayHost::NoteDifference(const std::string& what) {
  // Keeps the first difference only, so what follows from it does not hide where the runs parted.
  if (!difference_) {
    difference_ = Difference{frames_, clockSeconds(), what};
  }
}

// Gives each recorded skip once, at exactly its poll, and ignores the argument.
double ReplayHost::TimeSkip(double) {
  const auto& skips = replay_.inputs.skips;
  if (nextSkip_ < skips.size() && skips[nextSkip_].poll == Poll()) {
    return skips[nextSkip_++].seconds();
  }
  // A missed skip is dropped and not made up for. One is dropped at each call, so that it does not
  // block those after it for good.
  if (nextSkip_ < skips.size() && skips[nextSkip_].poll < Poll()) {
    NoteDifference("a time skip was recorded at a poll that the replay passed by");
    ++nextSkip_;
  }
  return 0.0;
}

void ReplayHost::PumpEvents(HostInput& input) {
  const std::uint64_t poll = Poll();
  // Comes before the events, so a shown replay hands each key over when it is due on the viewer's
  // clock. It may pump the display, and so change the speed or stop the run.
  Pace();
  const auto& events = replay_.inputs.events;
  if (nextEvent_ < events.size() && events[nextEvent_].poll < poll) {
    NoteDifference("a key was recorded at a poll that the replay passed by");
    // Missed events are dropped, as delivering them late would only take the run further from the
    // recording.
    while (nextEvent_ < events.size() && events[nextEvent_].poll < poll) {
      ++nextEvent_;
    }
  }
  // Hands over everything recorded at this poll, in the recorded order.
  while (nextEvent_ < events.size() && events[nextEvent_].poll == poll) {
    const ReplayEvent& event = events[nextEvent_++];
    switch (event.kind) {
    case ReplayEvent::Kind::Text: input.OnText(event.codePoint); break;
    case ReplayEvent::Kind::Key: input.OnKey(event.scanCode); break;
    case ReplayEvent::Kind::KeyCode: input.OnKeyCode(event.character, event.scanCode); break;
    case ReplayEvent::Kind::Break: input.OnBreak(event.ctrlC); break;
    case ReplayEvent::Kind::Quit: input.OnQuit(); break;
    }
  }
  if (poll > replay_.inputs.polls && !ending_) {
    // Past the recording's end: the run went otherwise, and nothing more can be answered.
    NoteDifference("the replay went on past the end of its recording");
    ending_ = true;
  }
  if (poll > lastPoll_ && !ending_) {
    // The game waits for an input that the replay does not have.
    NoteDifference("the replay ends before its game does");
    ending_ = true;
  }
  // Once shown, the display is pumped at each call; before that, only at every 4096th.
  if (display_ && (showing_ || ++pumpsUnshown_ >= kUnshownPumpsPerDisplayPump)) {
    PumpDisplay();
  }
  if (ReplayStopSignal() != 0) {
    stoppedByViewer_ = true;
  }
  // Neither flag is cleared here, so the quit is sent again at each later pump until the game
  // ends.
  if (ending_ || stoppedByViewer_) {
    input.OnQuit();
  }
}

void ReplayHost::Present(const FrameView& frame) {
  // With nothing to compare or show, frames are only counted, and the tracker does not see them.
  if (!checkFrames_ && !display_ && !watch_) {
    ++frames_;
    return;
  }
  const std::uint8_t check = tracker_.OnPresent(frame);
  // Raised before the comparison, so a difference names its frame counting from 1 and the check's
  // index is one less.
  ++frames_;
  if (frames_ > replay_.frameChecks.size()) {
    if (!ending_) {
      NoteDifference("there are more frames than were recorded");
    }
  } else if (KeptCheck(replay_.frameChecks[frames_ - 1], replay_.frameCheckBits) !=
             KeptCheck(check, replay_.frameCheckBits)) {
    NoteDifference("the frame differs from the recording's");
  }
  if (!display_ && !watch_) {
    return;
  }
  if (showing_) {
    if (!showingEnded_) {
      if (display_) {
        display_->Present(frame);
      }
      if (watch_ && !watch_->Frame(clockSeconds(), frame)) {
        stoppedByViewer_ = true;
      }
      // Copies the view, not the pixels it points at, so the frame's buffers must still be there
      // when EndReplay reads them.
      lastShown_ = frame;
    }
    if (display_ && ++presentsSincePump_ >= kPresentsPerDisplayPump) {
      PumpDisplay();
    }
    return;
  }
  // Kept for the display, which shows the last frame before the game as its first.
  frameWidth_ = frame.width;
  frameHeight_ = frame.height;
  // Copied, because BeginShowing presents this frame later, when the source may hold other pixels.
  framePixels_.assign(frame.pixels,
                      frame.pixels + static_cast<std::size_t>(frame.width) * frame.height);
  framePalette_ = *frame.palette;
}

void ReplayHost::EndReplay() {
  // Set even when nothing is shown: from here on PumpEvents asks the game to quit, and neither
  // running on nor extra frames count as differences.
  ending_ = true;
  if (!showing_ || showingEnded_) {
    return;
  }
  showingEnded_ = true;
  if (watch_) {
    watch_->Ends(clockSeconds());
  }
  if (!display_) {
    return;
  }
  display_->AudioRests();
  // Nothing was presented since the showing began, so there is no last screen to repeat.
  if (lastShown_.pixels == nullptr) {
    return;
  }
  // The emulated display's pixels as they stand now: the game's last screen, whole.
  frameWidth_ = lastShown_.width;
  frameHeight_ = lastShown_.height;
  framePixels_.assign(lastShown_.pixels,
                      lastShown_.pixels + static_cast<std::size_t>(frameWidth_) * frameHeight_);
  framePalette_ = *lastShown_.palette;
  display_->Present(FrameView{frameWidth_, frameHeight_, framePixels_.data(), &framePalette_});
}

void ReplayHost::BeginShowing() {
  if ((!display_ && !watch_) || showing_) {
    return;
  }
  showing_ = true;
  // Pace measures from this pair of starting times, the machine's here and the display's below.
  // The display's is taken after the watcher has begun, so the time that took is not counted as
  // lateness.
  paceClock_ = clockSeconds();
  const FrameView first = framePixels_.empty() ? FrameView{}
                                               : FrameView{frameWidth_, frameHeight_,
                                                           framePixels_.data(), &framePalette_};
  if (watch_) {
    watch_->Begins(paceClock_, first);
  }
  if (display_) {
    paceDisplay_ = display_->MonotonicSeconds();
    if (first.pixels != nullptr) {
      display_->Present(first);
    }
  }
}

void ReplayHost::ToggleFastForward() {
  if (!display_) {
    return;
  }
  // Both starting times move to now, so the new speed applies only from here. With the old ones, a
  // minute of game time played fast would be due in full on returning to normal speed, and Pace
  // would wait out all that had been gained.
  paceClock_ = clockSeconds();
  paceDisplay_ = display_->MonotonicSeconds();
  speed_ = speed_ == 1.0 ? kFastForward : 1.0;
  if (speed_ != 1.0) {
    display_->AudioRests(); // fast-forward plays silent
  }
  if (fastForwardTold_) {
    fastForwardTold_(speed_ != 1.0);
  }
}

void ReplayHost::PumpDisplay() {
  presentsSincePump_ = 0;
  pumpsUnshown_ = 0;
  Controls controls(*this);
  display_->PumpEvents(controls);
}

void ReplayHost::Pace() {
  if (!showing_ || !display_) {
    return;
  }
  while (!stoppedByViewer_ && ReplayStopSignal() == 0) {
    // Two seconds of machine time are due after 2 seconds at speed 1, and after half a second at a
    // speed of 4.
    const double due = (clockSeconds() - paceClock_) / speed_;
    const double shown = display_->MonotonicSeconds() - paceDisplay_;
    // A run that has fallen behind is not held up, so it catches up by itself.
    if (shown >= due) {
      return;
    }
    // Pumping may change the speed or stop the replay, so each round works out both times afresh.
    if (display_->WaitForEvent(std::min(due - shown, kLongestPaceWait))) {
      PumpDisplay();
    }
  }
}

std::optional<std::string> ReplayHost::Environment(const std::string& name) {
  for (const EnvironmentRead& read : replay_.start.environment) {
    if (read.name == name) {
      // May be empty: a variable recorded as not set is a valid answer and no difference, unlike a
      // name that was never recorded.
      return read.value;
    }
  }
  NoteDifference("the replay asked for the variable " + name + " where none was recorded");
  return std::nullopt;
}

void ReplayHost::PlayAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  if (!showing_ || showingEnded_) {
    return;
  }
  if (watch_ && machine_) {
    // The position of the block's first frame, taking renderedUpTo as already counting this block:
    // 48,000 less 512 gives 47,488.
    watch_->Sound(machine_->audio().renderedUpTo() - frameCount, stereoFrames, frameCount);
  }
  // Fast-forward silences only the display; the watcher above still gets every block.
  if (display_ && speed_ == 1.0) {
    display_->PlayAudio(stereoFrames, frameCount);
  }
}

void ReplayHost::AudioRests() {
  if (display_) {
    display_->AudioRests();
  }
}

void ReplayHost::WriteStandardOutput(std::string_view bytes) {
  // Goes to the tracker and not to the display, unlike standard error below.
  tracker_.OnStandardOutput(bytes);
}

void ReplayHost::WriteStandardError(std::string_view bytes) {
  if (display_) {
    display_->WriteStandardError(bytes);
  }
}

void ReplayHost::ShowNote(std::string_view utf8) {
  if (display_) {
    display_->ShowNote(utf8);
  }
}

} // namespace gh
