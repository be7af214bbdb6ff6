// A host in memory for tests: scripted keys, time moved by sleeps, frames and sound kept.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/AudioFifo.h"
#include "host/AudioFollower.h"
#include "host/Host.h"

namespace gh {

// A copy of a presented frame, kept by the headless host.
struct PresentedFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<Rgb, 256> palette{};

  std::uint8_t Pixel(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
  }
  Rgb Colour(int x, int y) const { return palette[Pixel(x, y)]; }
};

// A host that lives in memory, for tests: time passes only when the program sleeps or the
// test advances it, keys come from a script, frames, sound and standard output are kept.
// The machine's sound stream is kept as it comes and played, through the follower every
// host uses, on a model of an audio device.
class HeadlessHost : public Host, public AudioDevice {
public:
  HeadlessHost() : follower_(*this) {}

  // --- Host ---
  void Present(const FrameView& frame) override;
  void PumpEvents(HostInput& input) override;
  double MonotonicSeconds() override { return now_; }
  void Sleep(double seconds) override;
  // Lets the virtual clock run to the timeout or the next scripted event.
  bool WaitForEvent(double seconds) override;
  WallTime LocalTime() override;
  void PlayAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override;
  void AudioRests() override { follower_.Rest(); }
  // --- AudioDevice ---
  int AudioRate() override { return audioRate_; }
  double DeviceSeconds() override { return now_; }
  std::size_t QueuedAudioFrames() override;
  void QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override;
  void StopAudio() override;
  // On the model of a device, the end of its queue fades out (PlayAudioOnDevice).
  void FadeOutQueuedAudio(std::size_t frames) override { device_.fifo.FadeOutEnd(frames); }
  std::optional<std::string> Environment(const std::string& name) override;
  bool ConsoleIsTerminal() override { return consoleIsTerminal_; }
  void WriteStandardOutput(std::string_view bytes) override { standardOutput_.append(bytes); }
  void SetTextEntry(bool active) override;
  void EchoConsoleOutput(std::string_view utf8) override { consoleEcho_.append(utf8); }
  void WriteStandardError(std::string_view bytes) override { standardError_.append(bytes); }
  void ShowNote(std::string_view utf8) override { note_ = utf8; }

  // --- Time ---
  // Moves the virtual clock on; negative amounts are ignored, the clock never goes back.
  void Advance(double seconds);
  // Sets the time of day; from then on it runs with the virtual clock (and wraps at midnight).
  void SetLocalTime(WallTime time);
  // Times the program slept or waited and its time passed: each is one wake-up after.
  std::uint64_t wakeUps() const { return wakeUps_; }

  // --- Display ---
  bool HasPresented() const { return presentCount_ > 0; }
  const PresentedFrame& lastFrame() const { return lastFrame_; }
  std::uint64_t presentCount() const { return presentCount_; }
  double lastPresentSeconds() const { return lastPresentSeconds_; }

  // --- Sound ---
  // 0 stands for a machine without an audio device.
  void SetAudioRate(int rate) { audioRate_ = rate; }
  // From now on the device plays nothing and reports this many frames as still waiting.
  void SetAudioBacklog(std::size_t frames);
  // The machine's sound stream, interleaved stereo at Host::kAudioStreamRate, as it came.
  const std::vector<std::int16_t>& capturedAudio() const { return capturedAudio_; }
  std::size_t capturedAudioFrames() const { return capturedAudio_.size() / 2; }
  // Every sample queued on the audio device, interleaved stereo, in the order queued.
  const std::vector<std::int16_t>& deviceAudio() const { return deviceAudio_; }
  const AudioFollower& follower() const { return follower_; }
  std::uint64_t audioQueueCalls() const { return audioQueueCalls_; }

  // The audio device plays like a sound card on its own clock, which runs clockRatio
  // times as fast as the virtual one (1 unless set here): opened by the first QueueAudio
  // (and the first after StopAudio, which closes it and drops its queue), it takes
  // bufferFrames at a time from the queue, the first at once, and plays a glide or silence
  // when the queue runs short. QueuedAudioFrames counts the queue and what is left of the
  // device's last buffer.
  void PlayAudioOnDevice(double clockRatio = 1.0, std::size_t bufferFrames = 512);
  bool audioDeviceOpen() const { return device_.open; }
  std::uint64_t audioDeviceOpenings() const { return device_.openings; }
  std::uint64_t audioStops() const { return audioStops_; }
  // Glides the device began because its queue ran out in the middle of a sound.
  std::uint64_t audioUnderruns() const { return device_.underruns + device_.fifo.underruns(); }
  // Everything the device played, interleaved stereo, and the host time each frame began.
  const std::vector<std::int16_t>& playedAudio() const { return device_.played; }
  std::size_t playedAudioFrames() const { return device_.played.size() / 2; }
  double PlayedAt(std::size_t frame) const;

  // --- Environment and console ---
  void SetEnvironment(const std::string& name, std::string value);
  void UnsetEnvironment(const std::string& name) { environment_.erase(name); }
  void SetConsoleIsTerminal(bool terminal) { consoleIsTerminal_ = terminal; }
  const std::string& standardOutput() const { return standardOutput_; }
  // Everything the program drew as standard output on its console screen.
  const std::string& consoleEcho() const { return consoleEcho_; }
  // When the program started (true) and stopped (false) waiting for a typed line, by the
  // virtual clock; repeats of the same state are not recorded.
  struct TextEntryChange {
    double at = 0.0;
    bool active = false;
    bool operator==(const TextEntryChange&) const = default;
  };
  const std::vector<TextEntryChange>& textEntryChanges() const { return textEntryChanges_; }
  const std::string& standardError() const { return standardError_; }
  // The program's note beside the screen (ShowNote); empty while there is none.
  const std::string& note() const { return note_; }

  // --- Key script ---
  // Every event waits until the virtual clock reaches its time (0: deliverable at once).
  // Each character of text is typed as it stands (bytes as Latin-1 code points).
  void QueueText(std::string_view text, double atSeconds = 0.0);
  void QueueCharacter(char32_t codePoint, double atSeconds = 0.0);
  // A key without a character, or Enter, Escape, Backspace, Tab: by its PC scan code.
  void QueueKey(std::uint8_t pcScanCode, double atSeconds = 0.0);
  void QueueBreak(bool ctrlC, double atSeconds = 0.0);
  void QueueQuit(double atSeconds = 0.0);
  // An event that brings the program nothing (a real window's pointer moving over it): it
  // only wakes a host that sleeps.
  void QueueWake(double atSeconds);
  // When true, a pump delivers at most one event, as a person types one key at a time;
  // otherwise it delivers every event that is due.
  void SetOneEventPerPump(bool one) { oneEventPerPump_ = one; }
  std::size_t pendingEvents() const { return events_.size(); }
  std::uint64_t pumpCount() const { return pumpCount_; }

private:
  enum class EventKind : std::uint8_t { Text, Key, Break, Quit, Wake };
  struct ScriptedEvent {
    EventKind kind;
    char32_t codePoint = 0;
    std::uint8_t scanCode = 0;
    bool ctrlC = false;
    double at = 0.0;
  };
  // The sound card of PlayAudioOnDevice.
  struct AudioDevice {
    bool enabled = true;
    double clockRatio = 1.0;
    std::size_t bufferFrames = 512;
    bool open = false;
    std::uint64_t openings = 0;
    double nextPull = 0.0;
    double lastPull = 0.0;
    AudioFifo fifo;
    std::uint64_t underruns = 0; // of the queues closed before
    std::vector<std::int16_t> played;
    std::vector<double> pullTimes; // one for each buffer in played
  };

  static void Deliver(const ScriptedEvent& event, HostInput& input);
  bool EventDue() const { return !events_.empty() && events_.front().at <= now_; }
  void RunTo(double seconds);
  void PlayDueBuffers();
  double DeviceFrameSeconds() const { return 1.0 / (audioRate_ * device_.clockRatio); }

  double now_ = 0.0;
  std::uint64_t wakeUps_ = 0;
  double wallAnchorSeconds_ = 12 * 3600.0; // time of day at wallAnchorNow_
  double wallAnchorNow_ = 0.0;

  PresentedFrame lastFrame_;
  std::uint64_t presentCount_ = 0;
  double lastPresentSeconds_ = 0.0;

  int audioRate_ = 48000;
  std::size_t audioBacklog_ = 0;
  std::vector<std::int16_t> capturedAudio_;
  std::vector<std::int16_t> deviceAudio_;
  AudioFollower follower_;
  std::uint64_t audioQueueCalls_ = 0;
  std::uint64_t audioStops_ = 0;
  AudioDevice device_;

  std::map<std::string, std::string> environment_;
  bool consoleIsTerminal_ = false;
  std::string standardOutput_;
  std::string consoleEcho_;
  std::vector<TextEntryChange> textEntryChanges_;
  std::string standardError_;
  std::string note_;

  std::deque<ScriptedEvent> events_;
  bool oneEventPerPump_ = false;
  std::uint64_t pumpCount_ = 0;
};

} // namespace gh
