#include "host/headless/HeadlessHost.h"

#include <cmath>
#include <utility>

namespace gh {
namespace {

constexpr double kSecondsPerDay = 24 * 3600.0;

} // namespace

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
}

void HeadlessHost::PumpEvents(HostInput& input) {
  ++pumpCount_;
  // Events go out in script order: one that is not yet due holds back those behind it.
  while (!events_.empty() && events_.front().at <= now_) {
    ScriptedEvent event = events_.front();
    events_.pop_front();
    Deliver(event, input);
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
  }
}

void HeadlessHost::Advance(double seconds) {
  if (seconds > 0.0) {
    now_ += seconds;
  }
}

void HeadlessHost::SetLocalTime(WallTime time) {
  wallAnchorSeconds_ =
      (time.hours * 60.0 + time.minutes) * 60.0 + time.seconds + time.hundredths / 100.0;
  wallAnchorNow_ = now_;
}

WallTime HeadlessHost::LocalTime() {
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

void HeadlessHost::QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  capturedAudio_.insert(capturedAudio_.end(), stereoFrames, stereoFrames + frameCount * 2);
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

void HeadlessHost::SetTextEntry(bool active) {
  const bool current = !textEntryChanges_.empty() && textEntryChanges_.back().active;
  if (active != current) {
    textEntryChanges_.push_back({now_, active});
  }
}

} // namespace gh
