// A host in front of another that keeps all the machine takes from it, for a replay.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/Host.h"
#include "replay/OutputTracker.h"
#include "replay/Replay.h"

namespace gh {

class Machine;

// A host in front of another that keeps everything the machine takes from it, for a
// replay: its start (the time of day, the console check, the environment) and its inputs on
// the machine's time (each event with its poll, each time skip), every frame's check.
// Everything passes through to the inner host as it is; a time skip is kept, and made, in
// whole microseconds.
class RecordingHost : public Host {
public:
  // Variables whose values stay out of the record (the machine still gets them): the replay
  // keeps only that they were set.
  RecordingHost(Host& inner, OutputTracker& tracker, std::set<std::string> privateVariables = {});

  // The machine whose polls the events and skips are counted in; until then, poll 0.
  void Attach(const Machine& machine) { machine_ = &machine; }

  void Present(const FrameView& frame) override;
  void PumpEvents(HostInput& input) override;
  double MonotonicSeconds() override { return inner_.MonotonicSeconds(); }
  void Sleep(double seconds) override { inner_.Sleep(seconds); }
  bool WaitForEvent(double seconds) override { return inner_.WaitForEvent(seconds); }
  WallTime LocalTime() override;
  double TimeSkip(double seconds) override;
  void PlayAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override {
    inner_.PlayAudio(stereoFrames, frameCount);
  }
  void AudioRests() override { inner_.AudioRests(); }
  std::optional<std::string> Environment(const std::string& name) override;
  bool ConsoleIsTerminal() override;
  void WriteStandardOutput(std::string_view bytes) override;
  void SetTextEntry(bool active) override { inner_.SetTextEntry(active); }
  void EchoConsoleOutput(std::string_view utf8) override { inner_.EchoConsoleOutput(utf8); }
  void WriteStandardError(std::string_view bytes) override { inner_.WriteStandardError(bytes); }
  void ShowNote(std::string_view utf8) override { inner_.ShowNote(utf8); }

  const ReplayStart& start() const { return start_; }
  // The inputs so far, the polls until now among them.
  ReplayInputs inputs() const;
  const std::vector<std::uint8_t>& frameChecks() const { return frameChecks_; }

private:
  class EventTap;
  std::uint64_t Poll() const;

  Host& inner_;
  OutputTracker& tracker_;
  std::set<std::string> privateVariables_;
  const Machine* machine_ = nullptr;
  ReplayStart start_;
  bool terminalAsked_ = false;
  ReplayInputs inputs_;
  std::vector<std::uint8_t> frameChecks_;
};

} // namespace gh
