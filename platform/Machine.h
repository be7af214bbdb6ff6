#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/Host.h"
#include "platform/PollUse.h"

namespace gh {

class AudioOutput;
class Clock;
class DmaController;
class DosFiles;
class Keyboard;
class PcSpeaker;
class PhysicalMemory;
class PortBus;
class SoundBlaster;
class Vga;

// Settings of the emulated PC that the host's environment may change.
struct MachineOptions {
  // Keyboard polls per second that ReadKey is held to; 0 runs unthrottled.
  double pollRate = 100.0;
  // File that every port access is appended to; empty for none.
  std::string portTracePath;

  // GLIMMERHUNTER_POLL_RATE and GLIMMERHUNTER_PORT_TRACE.
  static MachineOptions FromEnvironment(Host& host);
};

// The emulated PC: display, keyboard, clock, DOS files, the I/O ports with the DMA
// controllers, the interrupt controller, the sound card and the PC speaker, memory for DMA,
// the audio out, and the time it keeps. The devices are only declared here: whoever uses one
// includes its header, so that a change to a device rebuilds only what uses it.
class Machine {
public:
  static constexpr const char* kDefaultBlaster = "A220 I5 D1 H5 P330 T6";

  Machine(Host& host, MachineOptions options = {});
  // The same PC with its DOS file services standing on files (a test's failing disk), which
  // must outlive the machine.
  Machine(Host& host, MachineOptions options, DosFiles& files);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host() { return host_; }
  Vga& vga();
  Keyboard& keyboard();
  const Clock& clock() const;
  DosFiles& files();
  PortBus& ports();
  PhysicalMemory& memory();
  DmaController& dma();
  SoundBlaster& soundCard();
  PcSpeaker& speaker();
  const AudioOutput& audio() const;
  const MachineOptions& options() const { return options_; }

  // The PC's environment: the host's variables, and BLASTER naming the emulated card when
  // the host has none.
  std::optional<std::string> Environment(const std::string& name);

  // One keyboard poll: held to the fixed poll rate (deadline-based, so a slow moment is
  // caught up, but never by more than a fraction of a second), with one service of the
  // machine. In a key wait, once a poll's moment has come and nothing is due, the machine
  // sleeps on until a host event or its next due moment (a frame, the sound), at most
  // kLongestSleepSeconds; the polls whose moments it slept through come
  // back at once without looking at the host, and the host's events reach the first poll
  // at or after their arrival, as at the poll-by-poll pace.
  // A paced loop may tell how many polls, this one first, change nothing that can be seen
  // unless a key comes (quietPolls): the machine then sleeps through them as a key wait
  // does, until a host event, its next due moment or the moment of the first poll that
  // does something, and answers them at once.
  void PacePoll(PollUse use = PollUse::Paced, std::uint32_t quietPolls = 0);
  // Keeps the machine alive: host events, audio, and a changed frame presented at most
  // once per display refresh. Ends the program when the window has been closed.
  void Service();
  // Lets a little time pass (a few milliseconds) while serviced, for waits.
  void IdleBriefly();
  // Lets time pass until the clock's next tick, a host event or the machine's next due
  // moment, whichever comes first, then services: for waits that count clock ticks.
  void IdleUntilTick();
  // A short tone on the PC speaker (about 0.15 s at 800 Hz); returns at once.
  void Beep();
  // For the end of the program: the sound that is playing plays on to its end, as a card's
  // DMA would after the program left, for at most `longestSeconds`; a key or the window
  // being closed ends it at once.
  void PlayOutSound(double longestSeconds);

  bool ConsoleIsTerminal() { return host_.ConsoleIsTerminal(); }
  void WriteStandardOutput(std::string_view bytes) { host_.WriteStandardOutput(bytes); }
  // Standard output drawn on the console screen (code page 437), passed on to the host.
  void EchoConsoleOutput(std::string_view bytes);
  // The program waits for a typed line, or no longer does.
  void SetTextEntry(bool active) { host_.SetTextEntry(active); }
  void WriteStandardError(std::string_view bytes) { host_.WriteStandardError(bytes); }
  // A note of the program's own beside the screen (UTF-8), passed on to the host.
  void ShowNote(std::string_view utf8) { host_.ShowNote(utf8); }

  // The longest a key wait sleeps in one go; the polls slept through are caught up after.
  static constexpr double kLongestSleepSeconds = 1.0;

private:
  static constexpr double kBeepSeconds = 0.15;
  static constexpr double kBeepHz = 800.0;

  Machine(Host& host, MachineOptions options, DosFiles* files);
  // The machine's own work, without the host's events: a changed frame, the sound and the
  // port trace, each when due.
  void Tend(double now, bool pumpAudio);
  // The next moment the machine has something to do by itself (infinity for none).
  double NextDue() const;
  // Sleeps until `until` or a host event, whichever comes first.
  void SleepUntilEvent(double until);
  // Sleeps through the polls before `until`, or up to a host event or the machine's next
  // due moment, and marks them slept through; false when there is nothing to sleep
  // through.
  bool SleepThroughPolls(double now, double until);
  void PresentIfDue(double now);

  // The devices, wired together in Machine.cpp.
  struct Devices;

  Host& host_;
  MachineOptions options_;
  std::unique_ptr<Devices> devices_;

  double nextPoll_ = 0.0;
  // Polls whose moments lie before this were slept through with no host event.
  double sleptUntil_ = 0.0;
  std::uint32_t unthrottledPolls_ = 0;
  bool framePending_ = true;
  double lastPresent_ = -1.0;
};

} // namespace gh
