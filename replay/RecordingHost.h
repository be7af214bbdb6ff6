#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/Host.h"
#include "replay/OutputTracker.h"
#include "replay/Replay.h"

namespace gh {

// A host in front of another that keeps everything the machine takes from it, for a
// replay. The machine sees the clock as Replay describes it (predicted by its sleeps and
// waits, moved on where the real clock ran ahead); everything else passes through as it is.
class RecordingHost : public Host {
public:
  // Variables whose values stay out of the record (the machine still gets them): the replay
  // keeps only that they were set.
  RecordingHost(Host& inner, OutputTracker& tracker, std::set<std::string> privateVariables = {});

  void Present(const FrameView& frame) override;
  void PumpEvents(HostInput& input) override;
  double MonotonicSeconds() override;
  void Sleep(double seconds) override;
  bool WaitForEvent(double seconds) override;
  WallTime LocalTime() override;
  double RefreshRate() override;
  int AudioRate() override;
  std::size_t QueuedAudioFrames() override;
  void QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override;
  void StopAudio() override { inner_.StopAudio(); }
  std::optional<std::string> Environment(const std::string& name) override;
  bool ConsoleIsTerminal() override;
  void WriteStandardOutput(std::string_view bytes) override;
  void SetTextEntry(bool active) override { inner_.SetTextEntry(active); }
  void EchoConsoleOutput(std::string_view utf8) override { inner_.EchoConsoleOutput(utf8); }
  void WriteStandardError(std::string_view bytes) override { inner_.WriteStandardError(bytes); }
  void ShowNote(std::string_view utf8) override { inner_.ShowNote(utf8); }

  const ReplayInputs& inputs() const { return inputs_; }
  const std::vector<std::uint8_t>& frameChecks() const { return frameChecks_; }

private:
  class EventTap;
  // Seconds on the inner host's clock since the first reading.
  double RealElapsed();
  // Lets the inner host's time pass until it has caught up with the machine's clock.
  void CatchUp();

  Host& inner_;
  OutputTracker& tracker_;
  std::set<std::string> privateVariables_;
  ReplayInputs inputs_;
  std::vector<std::uint8_t> frameChecks_;
  bool started_ = false;
  double realStart_ = 0.0;
  double clock_ = 0.0;
  std::uint64_t reads_ = 0;
  // The audio queue as the machine last saw it, when, and what it queued since.
  std::uint64_t lastQueued_ = 0;
  double lastQueueClock_ = 0.0;
  std::uint64_t queuedSince_ = 0;
  std::uint64_t queueReads_ = 0;
  int audioRate_ = 0; // as last read
};

// Adds one more value to a list of runs.
void AppendRun(std::vector<ValueRun>& runs, std::uint64_t value);
std::uint64_t DoubleBits(double value);
double DoubleFromBits(std::uint64_t bits);

} // namespace gh
