// The small interface between the emulated PC and the machine it runs on, and its frames.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace gh {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// One picture of the emulated display: colour indexes plus the palette they select.
// Mode 13h hands over 320 x 200 (shown at 4:3), mode 12h 640 x 480.
struct FrameView {
  int width = 0;
  int height = 0;
  // width * height colour indexes, row by row. They stay readable in place for as long as
  // the sender uses the host, so that a host may draw the picture again from them (on an
  // expose or a resize) without a copy of its own; between frames they may already hold
  // the next one.
  const std::uint8_t* pixels = nullptr;
  const std::array<Rgb, 256>* palette = nullptr;
  // The rows [changedBegin, changedEnd) hold every pixel that may differ from the frame
  // presented before (all of them unless the sender knows better), so that a host need
  // draw these rows only.
  int changedBegin = 0;
  int changedEnd = std::numeric_limits<int>::max();
};

// Local wall-clock time, for the PC clock's time of day.
struct WallTime {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  bool operator==(const WallTime&) const = default;
};

// What a host reports from its keyboard and window; the emulated keyboard implements it.
class HostInput {
public:
  virtual ~HostInput() = default;
  // A character typed, as the host's keyboard layout makes it (Unicode code point).
  virtual void OnText(char32_t codePoint) = 0;
  // A key taken by its position, as a PC scan code (set 1). Hosts report every key
  // that produces no text here, Enter, Escape, Backspace and Tab included.
  virtual void OnKey(std::uint8_t pcScanCode) = 0;
  // A key whose whole BIOS code the host knows: the character code with the key's scan code
  // (Ctrl+A is 1 with 1Eh, Shift+Tab is 0 with 0Fh).
  virtual void OnKeyCode(std::uint8_t character, std::uint8_t pcScanCode) = 0;
  // Ctrl+C (ctrlC true) or Ctrl+Break (ctrlC false).
  virtual void OnBreak(bool ctrlC) = 0;
  // The window was closed.
  virtual void OnQuit() = 0;
};

// The small interface between the emulated PC and the machine it runs on.
// Only the platform layer calls it.
class Host {
public:
  // How long WaitForEvent sleeps at most on a host that cannot wait for its events.
  static constexpr double kEventCheckSeconds = 0.01;

  virtual ~Host() = default;

  // Shows a frame; called only when the picture has changed, at most once per frame of
  // the emulated display, at the machine's moment of that frame.
  virtual void Present(const FrameView& frame) = 0;
  // Delivers pending keyboard and window events. The machine calls it at its polls: what
  // it delivers reaches the machine at the poll it is called for.
  virtual void PumpEvents(HostInput& input) = 0;
  // Seconds on the host's steady clock, which stands still while the host pauses the
  // machine. The machine only paces itself by it: nothing the game sees is read from it.
  virtual double MonotonicSeconds() = 0;
  // Lets the host's own time pass (the headless host advances its virtual clock).
  virtual void Sleep(double seconds) = 0;
  // Lets up to `seconds` pass, ending as soon as a keyboard or window event is waiting
  // (and perhaps sooner); true when one may be waiting. Events stay queued for PumpEvents.
  // A host that cannot tell sleeps a little and answers true, which keeps the machine
  // looking at its events as often as it polls.
  virtual bool WaitForEvent(double seconds) {
    Sleep(seconds < kEventCheckSeconds ? seconds : kEventCheckSeconds);
    return true;
  }
  // The local time of day, read once as the machine starts; from then on the machine's
  // clock runs on from it in the machine's own time.
  virtual WallTime LocalTime() = 0;

  // The machine's time jumps on by `seconds` (a stall of the host longer than the machine
  // catches up, or the time an unthrottled machine took), noticed at the poll where the
  // machine is now. Returns the jump to make: the measured one, or for a host that plays a
  // recording back the recorded one (asked at every poll, with 0 where nothing was
  // measured).
  virtual double TimeSkip(double seconds) { return seconds; }
  // False for a host that plays a recording back: the machine then neither waits for real
  // time nor measures stalls, and looks at the host's events at every poll.
  virtual bool PacesRealTime() { return true; }

  // The machine's sound: interleaved stereo 16-bit frames at kAudioStreamRate, one for each
  // 1/kAudioStreamRate s of the machine's time, handed over as the machine's time reaches
  // them (only while something sounds). The host plays them on its device and follows the
  // device's clock itself; nothing of the device goes back to the machine.
  static constexpr int kAudioStreamRate = 48000;
  virtual void PlayAudio(const std::int16_t* /*stereoFrames*/, std::size_t /*frameCount*/) {}
  // Nothing has sounded for a while and nothing will until the next PlayAudio: the host may
  // release its audio device, so that it stops waking the process.
  virtual void AudioRests() {}

  virtual std::optional<std::string> Environment(const std::string& name) = 0;
  // True when the program's console is its screen: standard input and output are terminals
  // (or, for a desktop host, lead nowhere a person reads); false when either is redirected.
  virtual bool ConsoleIsTerminal() = 0;
  virtual void WriteStandardOutput(std::string_view bytes) = 0;

  // The program waits for a typed line (true) or has stopped waiting (false); a host with
  // an on-screen keyboard brings it up meanwhile. Nothing by default.
  virtual void SetTextEntry(bool /*active*/) {}
  // Standard output that the program drew on its console screen (the fatal report), as
  // UTF-8, for a host that keeps a log of it. Nothing by default.
  virtual void EchoConsoleOutput(std::string_view /*utf8*/) {}
  // A line of the program's own about what its screen shows (the file and folder a fatal
  // report is about), for a host that can show it beside the emulated screen, never on it;
  // it stays until the program ends. Nothing by default.
  virtual void ShowNote(std::string_view /*utf8*/) {}
  // Diagnostics for whoever looks into a problem afterwards (a player's bug report); the
  // game's own output never goes there.
  virtual void WriteStandardError(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
  }
};

} // namespace gh
