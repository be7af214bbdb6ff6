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
class HeadlessHost : public Host {
public:
  // --- Host ---
  void Present(const FrameView& frame) override;
  void PumpEvents(HostInput& input) override;
  double MonotonicSeconds() override { return now_; }
  void Sleep(double seconds) override { Advance(seconds); }
  WallTime LocalTime() override;
  double RefreshRate() override { return refreshRate_; }
  int AudioRate() override { return audioRate_; }
  std::size_t QueuedAudioFrames() override { return audioBacklog_; }
  void QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override;
  std::optional<std::string> Environment(const std::string& name) override;
  bool ConsoleIsTerminal() override { return consoleIsTerminal_; }
  void WriteStandardOutput(std::string_view bytes) override { standardOutput_.append(bytes); }
  void SetTextEntry(bool active) override;
  void EchoConsoleOutput(std::string_view utf8) override { consoleEcho_.append(utf8); }
  void WriteStandardError(std::string_view bytes) override { standardError_.append(bytes); }

  // --- Time ---
  // Moves the virtual clock on; negative amounts are ignored, the clock never goes back.
  void Advance(double seconds);
  // Sets the time of day; from then on it runs with the virtual clock (and wraps at midnight).
  void SetLocalTime(WallTime time);

  // --- Display ---
  // Frames per second that the machine may present; 0 presents every change at once.
  void SetRefreshRate(double hz) { refreshRate_ = hz; }
  bool HasPresented() const { return presentCount_ > 0; }
  const PresentedFrame& lastFrame() const { return lastFrame_; }
  std::uint64_t presentCount() const { return presentCount_; }

  // --- Sound ---
  // 0 stands for a machine without an audio device.
  void SetAudioRate(int rate) { audioRate_ = rate; }
  // Frames reported as still waiting to be played (default 0: everything plays at once).
  void SetAudioBacklog(std::size_t frames) { audioBacklog_ = frames; }
  // Every queued sample, interleaved stereo, in the order queued.
  const std::vector<std::int16_t>& capturedAudio() const { return capturedAudio_; }
  std::size_t capturedAudioFrames() const { return capturedAudio_.size() / 2; }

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

  // --- Key script ---
  // Every event waits until the virtual clock reaches its time (0: deliverable at once).
  // Each character of text is typed as it stands (bytes as Latin-1 code points).
  void QueueText(std::string_view text, double atSeconds = 0.0);
  void QueueCharacter(char32_t codePoint, double atSeconds = 0.0);
  // A key without a character, or Enter, Escape, Backspace, Tab: by its PC scan code.
  void QueueKey(std::uint8_t pcScanCode, double atSeconds = 0.0);
  void QueueBreak(bool ctrlC, double atSeconds = 0.0);
  void QueueQuit(double atSeconds = 0.0);
  // When true, a pump delivers at most one event, as a person types one key at a time;
  // otherwise it delivers every event that is due.
  void SetOneEventPerPump(bool one) { oneEventPerPump_ = one; }
  std::size_t pendingEvents() const { return events_.size(); }
  std::uint64_t pumpCount() const { return pumpCount_; }

private:
  enum class EventKind : std::uint8_t { Text, Key, Break, Quit };
  struct ScriptedEvent {
    EventKind kind;
    char32_t codePoint = 0;
    std::uint8_t scanCode = 0;
    bool ctrlC = false;
    double at = 0.0;
  };
  static void Deliver(const ScriptedEvent& event, HostInput& input);

  double now_ = 0.0;
  double wallAnchorSeconds_ = 12 * 3600.0; // time of day at wallAnchorNow_
  double wallAnchorNow_ = 0.0;
  double refreshRate_ = 0.0;

  PresentedFrame lastFrame_;
  std::uint64_t presentCount_ = 0;

  int audioRate_ = 48000;
  std::size_t audioBacklog_ = 0;
  std::vector<std::int16_t> capturedAudio_;

  std::map<std::string, std::string> environment_;
  bool consoleIsTerminal_ = false;
  std::string standardOutput_;
  std::string consoleEcho_;
  std::vector<TextEntryChange> textEntryChanges_;
  std::string standardError_;

  std::deque<ScriptedEvent> events_;
  bool oneEventPerPump_ = false;
  std::uint64_t pumpCount_ = 0;
};

} // namespace gh
