// The headless host's implementation: scripted keys, a clock that moves on sleeps, kept output.
// SPDX-License-Identifier: MIT
#include "host/headless/HeadlessHost.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gh {
namespace {

// Plays the outside world for a program under test, on a virtual clock that moves when the program
// sleeps or waits, or a test advances it. Each move goes through RunTo, which then lets the
// modelled sound device take every buffer that fell due. Scripted events wait in one queue with
// their times; PumpEvents hands the due ones to the program, and WaitForEvent stops the clock at
// the next. Frames, samples and text are kept for the test to read.
constexpr double kSecondsPerDay = 24 * 3600.0;

} // namespace

// Without pixels the kept frame is all zeros at the given size; without a palette the one from the
// frame before stays.
void HeadlessHost::Present(const FrameView& frame) {
  lastFrame_.width = frame.width;
  lastFrame_.height = frame.height;
  std::size_t count =
      static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
  if (frame.pixels != nullptr) {
    lastFrame_.pixels.assign(frame.pixels, frame.pixels + count);
  } else {
    lastFrame_.pixels.assign(count, 0);
  }
  if (frame.palette != nullptr) {
    lastFrame_.palette = *frame.palette;
  }
  ++presentCount_;
  lastPresentSeconds_ = now_;
}

void HeadlessHost::PumpEvents(HostInput& input) {
  ++pumpCount_;
  // Events go out in script order: one that is not yet due holds back those behind it.
  while (!events_.empty() && events_.front().at <= now_) {
    // Copied out first, because pop_front destroys the element.
    ScriptedEvent event = events_.front();
    events_.pop_front();
    Deliver(event, input);
    // A Wake event uses up the pump's one delivery too, though it calls nothing.
    if (oneEventPerPump_) {
      break;
    }
  }
}

void HeadlessHost::Deliver(const ScriptedEvent& event, HostInput& input) {
  switch (event.kind) {
  case EventKind::Text: input.OnText(event.codePoint); break;
  case EventKind::Key: input.OnKey(event.scanCode); break;
  case EventKind::Break: input.OnBreak(event.ctrlC); break;
  case EventKind::Quit: input.OnQuit(); break;
  case EventKind::Wake: break;
  }
}

void HeadlessHost::Advance(double seconds) {
  if (seconds > 0.0) {
    RunTo(now_ + seconds);
  }
}

// The one place that changes now_, so the clock cannot go back and no due buffer is missed.
void HeadlessHost::RunTo(double seconds) {
  if (seconds > now_) {
    now_ = seconds;
    PlayDueBuffers();
  }
}

void HeadlessHost::Sleep(double seconds) {
  if (seconds > 0.0) {
    ++wakeUps_;
    Advance(seconds);
  }
}

// An event already due returns at once and counts no wake-up. At time 2 with a wait of 5, an event
// at 3.5 stops the clock at 3.5 and gives true; one at 9 lets it run to 7 and gives false.
bool HeadlessHost::WaitForEvent(double seconds) {
  if (EventDue() || seconds <= 0.0) {
    return EventDue();
  }
  double until = now_ + seconds;
  if (!events_.empty()) {
    until = std::min(until, events_.front().at);
  }
  ++wakeUps_;
  RunTo(until);
  return EventDue();
}

void HeadlessHost::SetLocalTime(WallTime time) {
  // 12:30:15.50 becomes 45015.5 seconds since midnight.
  wallAnchorSeconds_ =
      (time.hours * 60.0 + time.minutes) * 60.0 + time.seconds + time.hundredths / 100.0;
  wallAnchorNow_ = now_;
}

WallTime HeadlessHost::LocalTime() {
  // Set to 23:59:59, two seconds later the sum is 86401, which wraps to 1: 00:00:01.
  double seconds = std::fmod(wallAnchorSeconds_ + (now_ - wallAnchorNow_), kSecondsPerDay);
  // A hair of slack keeps a time set to whole hundredths from reading one hundredth early.
  auto hundredths = static_cast<long long>(std::floor(seconds * 100.0 + 1e-6));
  WallTime time;
  time.hundredths = static_cast<int>(hundredths % 100);
  long long whole = hundredths / 100;
  time.seconds = static_cast<int>(whole % 60);
  time.minutes = static_cast<int>(whole / 60 % 60);
  time.hours = static_cast<int>(whole / 3600 % 24);
  return time;
}

std::size_t HeadlessHost::QueuedAudioFrames() {
  if (!device_.enabled) {
    return audioBacklog_;
  }
  if (!device_.open) {
    return 0;
  }
  // What the last buffer still has to play, rounded up: 0.00390625 s after pulling 512 frames at
  // 48000 Hz, 187.5 are gone and 325 count as left. Below zero it counts as none.
  const double inBuffer =
      static_cast<double>(device_.bufferFrames) - (now_ - device_.lastPull) / DeviceFrameSeconds();
  return device_.fifo.size() + static_cast<std::size_t>(std::max(0.0, std::ceil(inBuffer)));
}

void HeadlessHost::PlayAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  // Two samples make one frame, hence the doubled count.
  capturedAudio_.insert(capturedAudio_.end(), stereoFrames, stereoFrames + frameCount * 2);
  follower_.Play(stereoFrames, frameCount);
}

void HeadlessHost::QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  ++audioQueueCalls_;
  deviceAudio_.insert(deviceAudio_.end(), stereoFrames, stereoFrames + frameCount * 2);
  // The samples are recorded above even when no device plays them. A rate of 0 must stop here, as
  // DeviceFrameSeconds divides by it.
  if (!device_.enabled || audioRate_ <= 0) {
    return;
  }
  // Pushed before opening, so that the first pull, made at once, finds these frames.
  device_.fifo.Push(stereoFrames, frameCount);
  if (!device_.open) {
    device_.open = true;
    ++device_.openings;
    device_.nextPull = now_;
    PlayDueBuffers();
  }
}

void HeadlessHost::StopAudio() {
  ++audioStops_;
  if (device_.open) {
    device_.open = false;
    // Added before the queue is cleared, since audioUnderruns sums this total and the queue's own
    // count.
    device_.underruns += device_.fifo.underruns();
    device_.fifo.Clear();
  }
}

void HeadlessHost::SetAudioBacklog(std::size_t frames) {
  StopAudio();
  device_.enabled = false;
  audioBacklog_ = frames;
}

void HeadlessHost::PlayAudioOnDevice(double clockRatio, std::size_t bufferFrames) {
  device_.enabled = true;
  device_.clockRatio = clockRatio;
  device_.bufferFrames = bufferFrames;
}

// Catches up after a clock jump of any length: opened at 0 with 512 frames at 48000 Hz, a jump to
// 25 ms pulls at 0, 10.67 and 21.33 ms.
void HeadlessHost::PlayDueBuffers() {
  AudioDevice& d = device_;
  while (d.open && d.nextPull <= now_) {
    const std::size_t at = d.played.size();
    d.played.resize(at + 2 * d.bufferFrames);
    d.fifo.Pull(d.played.data() + at, d.bufferFrames);
    d.pullTimes.push_back(d.nextPull);
    d.lastPull = d.nextPull;
    // Counted from the due time, not from now_, so late catching up does not shift later buffers.
    d.nextPull += static_cast<double>(d.bufferFrames) * DeviceFrameSeconds();
  }
}

// Frame 1000 with buffers of 512 is frame 488 of buffer 1. This holds while buffer size, rate and
// clock ratio stay as they were when the frame played; a buffer not yet played throws
// std::out_of_range.
double HeadlessHost::PlayedAt(std::size_t frame) const {
  const std::size_t buffer = frame / device_.bufferFrames;
  const std::size_t offset = frame % device_.bufferFrames;
  return device_.pullTimes.at(buffer) + static_cast<double>(offset) * DeviceFrameSeconds();
}

std::optional<std::string> HeadlessHost::Environment(const std::string& name) {
  auto found = environment_.find(name);
  if (found == environment_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void HeadlessHost::SetEnvironment(const std::string& name, std::string value) {
  environment_[name] = std::move(value);
}

void HeadlessHost::QueueText(std::string_view text, double atSeconds) {
  for (char c : text) {
    // Through unsigned char, so that byte 0xE9 becomes U+00E9 and not a huge sign-extended value.
    QueueCharacter(static_cast<unsigned char>(c), atSeconds);
  }
}

void HeadlessHost::QueueCharacter(char32_t codePoint, double atSeconds) {
  events_.push_back({EventKind::Text, codePoint, 0, false, atSeconds});
}

void HeadlessHost::QueueKey(std::uint8_t pcScanCode, double atSeconds) {
  events_.push_back({EventKind::Key, 0, pcScanCode, false, atSeconds});
}

void HeadlessHost::QueueBreak(bool ctrlC, double atSeconds) {
  events_.push_back({EventKind::Break, 0, 0, ctrlC, atSeconds});
}

void HeadlessHost::QueueQuit(double atSeconds) {
  events_.push_back({EventKind::Quit, 0, 0, false, atSeconds});
}

void HeadlessHost::QueueWake(double atSeconds) {
  events_.push_back({EventKind::Wake, 0, 0, false, atSeconds});
}

void HeadlessHost::SetTextEntry(bool active) {
  // An empty record counts as inactive, so a first call with false records nothing.
  const bool current = !textEntryChanges_.empty() && textEntryChanges_.back().active;
  if (active != current) {
    textEntryChanges_.push_back({now_, active});
  }
}

} // namespace gh
