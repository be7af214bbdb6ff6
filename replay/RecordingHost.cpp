// The recording host's implementation: the start, each event with its poll, each time skip.
// SPDX-License-Identifier: MIT
#include "replay/RecordingHost.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Keyboard.h"
#include "platform/Machine.h"

namespace gh {

// Passes each event on to the machine and keeps it.
class RecordingHost::EventTap : public HostInput {
public:
  // A tap serves one PumpEvents call, so the events of that call share one poll number.
  EventTap(HostInput& machine, std::vector<ReplayEvent>& events, std::uint64_t poll)
      : machine_(machine), events_(events), poll_(poll) {}

  void OnText(char32_t codePoint) override {
    // Kept before the machine acts on it, so the record has the event even if handling it brings
    // the program to its end.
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
  void Keep(ReplayEvent event) {
    event.poll = poll_;
    events_.push_back(event);
  }

  HostInput& machine_;
  std::vector<ReplayEvent>& events_;
  std::uint64_t poll_;
};

RecordingHost::RecordingHost(Host& inner, OutputTracker& tracker,
                             std::set<std::string> privateVariables)
    : inner_(inner), tracker_(tracker), privateVariables_(std::move(privateVariables)) {}

std::uint64_t RecordingHost::Poll() const {
  return machine_ ? machine_->polls() : 0;
}

// The poll count is set in the returned copy alone, as it stands at the call; inputs_.polls stays
// 0.
ReplayInputs RecordingHost::inputs() const {
  ReplayInputs inputs = inputs_;
  inputs.polls = Poll();
  return inputs;
}

void RecordingHost::PumpEvents(HostInput& input) {
  EventTap tap(input, inputs_.events, Poll());
  inner_.PumpEvents(tap);
}

// Rounds the inner host's skip to whole microseconds and returns that rounded time, the same that
// a replay works out from the kept number. A skip of 0.0000016 s becomes 2 microseconds, while
// 0.0000004 s becomes 0 and leaves no entry.
double RecordingHost::TimeSkip(double seconds) {
  const double micros = std::floor(inner_.TimeSkip(seconds) * 1e6 + 0.5);
  // Written as a negation so that a NaN, which fails the comparison, is dropped along with zero
  // and negative skips.
  if (!(micros >= 1.0)) {
    return 0.0;
  }
  // The gh:: is needed because the plain name means the member function here.
  const gh::TimeSkip skip{Poll(), static_cast<std::uint64_t>(micros)};
  inputs_.skips.push_back(skip);
  return skip.seconds();
}

void RecordingHost::Present(const FrameView& frame) {
  frameChecks_.push_back(tracker_.OnPresent(frame));
  inner_.Present(frame);
}

WallTime RecordingHost::LocalTime() {
  start_.timeOfDay = inner_.LocalTime();
  return start_.timeOfDay;
}

// Asks the inner host at each call but records only the first read of a name. A private variable
// is recorded as an empty string if set and as no value if unset; the caller gets the real value
// either way.
std::optional<std::string> RecordingHost::Environment(const std::string& name) {
  std::optional<std::string> value = inner_.Environment(name);
  const bool known =
      std::any_of(start_.environment.begin(), start_.environment.end(),
                  [&name](const EnvironmentRead& read) { return read.name == name; });
  if (!known) {
    EnvironmentRead read{name, value};
    if (value && privateVariables_.count(name) != 0) {
      read.value = std::string();
    }
    start_.environment.push_back(std::move(read));
  }
  return value;
}

// The inner host is asked once and its answer reused, so the machine cannot get an answer that
// differs from the recorded one.
bool RecordingHost::ConsoleIsTerminal() {
  if (!terminalAsked_) {
    terminalAsked_ = true;
    start_.terminal = inner_.ConsoleIsTerminal();
  }
  return start_.terminal;
}

void RecordingHost::WriteStandardOutput(std::string_view bytes) {
  tracker_.OnStandardOutput(bytes);
  inner_.WriteStandardOutput(bytes);
}

} // namespace gh
