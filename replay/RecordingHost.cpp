/*
 * Passes the machine's calls to the inner host and records the answers that a replay cannot work
 * out for itself. Time and the audio queue are predicted from the machine's own calls, and a
 * correction, numbered by the reading it applies to, is stored only when the real value strays
 * beyond a slack. Other answers are stored in order, repeated ones as runs, and events with the
 * number of their pump. Sleeps, waits and clock readings share clock_, which the queue prediction
 * also uses.
 */
#include "replay/RecordingHost.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/Keyboard.h"

namespace gh {

// The values 1, 1, 0 become two runs: 1 twice, then 0 once. Order is kept, so a value that comes
// back later starts a new run.
void AppendRun(std::vector<ValueRun>& runs, std::uint64_t value) {
  if (!runs.empty() && runs.back().value == value) {
    ++runs.back().count;
  } else {
    runs.push_back(ValueRun{1, value});
  }
}

// Keeps the exact bit pattern, so equal runs mean identical doubles and nothing is lost to
// rounding.
std::uint64_t DoubleBits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double DoubleFromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Passes each event on to the machine and keeps it.
class RecordingHost::EventTap : public HostInput {
public:
  EventTap(HostInput& machine, std::vector<ReplayEvent>& events, std::uint64_t pump)
      : machine_(machine), events_(events), pump_(pump) {}

  void OnText(char32_t codePoint) override {
    Keep({.kind = ReplayEvent::Kind::Text, .codePoint = codePoint});
    machine_.OnText(codePoint);
  }
  void OnKey(std::uint8_t pcScanCode) override {
    Keep({.kind = ReplayEvent::Kind::Key, .scanCode = pcScanCode});
    machine_.OnKey(pcScanCode);
  }
  void OnKeyCode(std::uint8_t character, std::uint8_t pcScanCode) override {
    Keep({.kind = ReplayEvent::Kind::KeyCode, .scanCode = pcScanCode, .character = character});
    machine_.OnKeyCode(character, pcScanCode);
  }
  void OnBreak(bool ctrlC) override {
    Keep({.kind = ReplayEvent::Kind::Break, .ctrlC = ctrlC});
    machine_.OnBreak(ctrlC);
  }
  void OnQuit() override {
    Keep({.kind = ReplayEvent::Kind::Quit});
    machine_.OnQuit();
  }

private:
  // Called before the machine handles the event, so the event is on record even if the handler
  // does not return normally.
  void Keep(ReplayEvent event) {
    event.pumpIndex = pump_;
    events_.push_back(event);
  }

  HostInput& machine_;
  std::vector<ReplayEvent>& events_;
  std::uint64_t pump_;
};

RecordingHost::RecordingHost(Host& inner, OutputTracker& tracker,
                             std::set<std::string> privateVariables)
    : inner_(inner), tracker_(tracker), privateVariables_(std::move(privateVariables)) {}

// The first call from anywhere sets the origin and returns 0, the value clock_ starts with.
double RecordingHost::RealElapsed() {
  const double now = inner_.MonotonicSeconds();
  if (!started_) {
    started_ = true;
    realStart_ = now;
  }
  return now - realStart_;
}

// The tries are bounded so that an inner clock that stands still cannot hang the machine.
void RecordingHost::CatchUp() {
  // A host whose sleep came back early would otherwise let the machine run ahead of time.
  for (int tries = 0; tries < 100; ++tries) {
    const double behind = clock_ - RealElapsed();
    if (behind <= Replay::kClockSlackSeconds) {
      return;
    }
    inner_.Sleep(behind);
  }
}

double RecordingHost::MonotonicSeconds() {
  const double ahead = RealElapsed() - clock_;
  if (ahead > Replay::kClockSlackSeconds) {
    // Rounding down to whole steps keeps clock_ from passing the real clock: when 2.6 steps ahead
    // is beyond the slack, 2 are added and 0.6 is left for a later reading.
    const auto steps = static_cast<std::uint64_t>(std::floor(ahead / Replay::kClockStepSeconds));
    clock_ += static_cast<double>(steps) * Replay::kClockStepSeconds;
    // reads_ is still the index of this reading, counted from 0; it must be raised only
    // afterwards.
    inputs_.clock.push_back(Correction{reads_, steps});
  }
  ++reads_;
  return clock_;
}

// The clock moves by the time asked for, not the time slept, so it follows from the call alone.
// Oversleeping is picked up by the next MonotonicSeconds().
void RecordingHost::Sleep(double seconds) {
  inner_.Sleep(seconds);
  clock_ = AdvanceClock(clock_, seconds);
  CatchUp();
}

bool RecordingHost::WaitForEvent(double seconds) {
  const bool event = inner_.WaitForEvent(seconds);
  AppendRun(inputs_.waits, event ? 1 : 0);
  // Only a wait that timed out has a known length. After an event the clock stays put, and the
  // time that passed shows up as a correction at a later reading.
  if (!event && seconds > 0.0) {
    clock_ = AdvanceClock(clock_, seconds);
    CatchUp();
  }
  return event;
}

void RecordingHost::PumpEvents(HostInput& input) {
  // Pumps that bring no events are counted too, so an event's index tells which call must deliver
  // it.
  EventTap tap(input, inputs_.events, inputs_.pumps++);
  inner_.PumpEvents(tap);
}

void RecordingHost::Present(const FrameView& frame) {
  frameChecks_.push_back(tracker_.OnPresent(frame));
  inner_.Present(frame);
}

WallTime RecordingHost::LocalTime() {
  const WallTime time = inner_.LocalTime();
  inputs_.wallTimes.push_back(time);
  return time;
}

double RecordingHost::RefreshRate() {
  const double rate = inner_.RefreshRate();
  AppendRun(inputs_.refreshRates, DoubleBits(rate));
  return rate;
}

int RecordingHost::AudioRate() {
  const int rate = inner_.AudioRate();
  // Widening through a signed type keeps a negative rate's sign, so it can be turned back.
  AppendRun(inputs_.audioRates, static_cast<std::uint64_t>(static_cast<std::int64_t>(rate)));
  audioRate_ = rate;
  return rate;
}

// The machine gets the predicted length unless the real one is off by more than the slack.
// Whatever it was given becomes the base of the next prediction, so errors within the slack are
// carried on until they add up to a correction.
std::size_t RecordingHost::QueuedAudioFrames() {
  const std::uint64_t real = inner_.QueuedAudioFrames();
  std::uint64_t seen =
      PredictQueue(lastQueued_, queuedSince_, clock_ - lastQueueClock_, audioRate_);
  // Until AudioRate() has been called the rate is 0 and so is the slack: any difference is then
  // recorded.
  const double slack = Replay::kQueueSlackSeconds * audioRate_;
  // Compared as doubles because the unsigned difference would wrap: 100 real against 150 seen must
  // count as 50.
  if (std::abs(static_cast<double>(real) - static_cast<double>(seen)) > slack) {
    inputs_.audioQueue.push_back(Correction{queueReads_, real});
    seen = real;
  }
  ++queueReads_;
  lastQueued_ = seen;
  lastQueueClock_ = clock_;
  queuedSince_ = 0;
  return static_cast<std::size_t>(seen);
}

void RecordingHost::QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  queuedSince_ += frameCount;
  inner_.QueueAudio(stereoFrames, frameCount);
}

std::optional<std::string> RecordingHost::Environment(const std::string& name) {
  std::optional<std::string> value = inner_.Environment(name);
  EnvironmentRead read{name, value};
  // Only the record's copy is changed. A private variable that is not set is still recorded as
  // unset.
  if (value && privateVariables_.count(name) != 0) {
    read.value = std::string();
  }
  inputs_.environment.push_back(std::move(read));
  return value;
}

bool RecordingHost::ConsoleIsTerminal() {
  const bool terminal = inner_.ConsoleIsTerminal();
  AppendRun(inputs_.terminal, terminal ? 1 : 0);
  return terminal;
}

void RecordingHost::WriteStandardOutput(std::string_view bytes) {
  tracker_.OnStandardOutput(bytes);
  inner_.WriteStandardOutput(bytes);
}

} // namespace gh
