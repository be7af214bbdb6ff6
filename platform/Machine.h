// The emulated PC: its devices, its options from the environment, its time and its pace.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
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
  // False: the sound devices run as ever, but their output is not mixed nor handed to the host
  // (a replay plays no sound).
  bool mixSound = true;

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

  // One keyboard poll. The machine's time moves on by one poll period (unthrottled: by
  // the real time an unthrottled stretch took, every kUnthrottledServiceInterval polls),
  // and the host's real time is paced to it: the host sleeps until the poll's moment,
  // and a poll that comes late is answered at once. A stall of the host longer than
  // kMaxCatchUpSeconds becomes a time skip: the machine's time jumps by it at this poll.
  // The machine lets the host sleep through polls that change nothing to be seen: in a key
  // wait, until a host event or the machine's next due moment (a frame, the sound), at
  // most kLongestSleepSeconds; in a paced loop, also up to the next poll its outputs so
  // far say will show something (a drawing, a sound or a file use every so many polls),
  // whose moment it wakes at, so that what the game does after it happens then. The
  // output of a poll is sent before the sleep to the next. The polls slept through
  // come back at once without looking at the host, and the host's events reach the first
  // poll at or after their arrival.
  void PacePoll(PollUse use = PollUse::Paced);
  // Keeps the machine alive: host events, and a changed frame presented when its frame
  // of the display is due. Ends the program when the window has been closed.
  void Service();
  // Lets a little of the machine's time pass (kIdleSliceSeconds) while serviced, for waits.
  void IdleBriefly();
  // Lets the machine's time run to the clock's next tick or the machine's next due moment,
  // whichever comes first, then services: for waits that count clock ticks. A host event
  // that comes sooner is serviced as it comes.
  void IdleUntilTick();
  // A short tone on the PC speaker (about 0.15 s at 800 Hz); returns at once.
  void Beep();
  // For the end of the program: the sound that is playing plays on to its end, as a card's
  // DMA would after the program left, for at most `longestSeconds`; a key or the window
  // being closed ends it at once.
  void PlayOutSound(double longestSeconds);

  // The machine's own time, in seconds since it was switched on.
  double seconds() const;
  // The polls (and other moments the machine looks at its host: the idles) so far; the
  // number of the one in progress.
  std::uint64_t polls() const { return polls_; }

  bool ConsoleIsTerminal() { return host_.ConsoleIsTerminal(); }
  void WriteStandardOutput(std::string_view bytes) {
    ++standardOutputs_;
    host_.WriteStandardOutput(bytes);
  }
  // Standard output drawn on the console screen (code page 437), passed on to the host.
  void EchoConsoleOutput(std::string_view bytes);
  // The program waits for a typed line, or no longer does.
  void SetTextEntry(bool active) { host_.SetTextEntry(active); }
  void WriteStandardError(std::string_view bytes) { host_.WriteStandardError(bytes); }
  // A note of the program's own beside the screen (UTF-8), passed on to the host.
  void ShowNote(std::string_view utf8) { host_.ShowNote(utf8); }

  // The longest a key wait sleeps in one go; the polls slept through are caught up after.
  static constexpr double kLongestSleepSeconds = 1.0;
  // How far the pace may fall behind the host's real time before it stops catching up: a
  // stall longer than this is a time skip.
  static constexpr double kMaxCatchUpSeconds = 0.25;
  // Unthrottled, the machine is serviced once in this many polls, keeping a poll cheap.
  static constexpr std::uint32_t kUnthrottledServiceInterval = 64;
  static constexpr double kIdleSliceSeconds = 0.002;

private:
  static constexpr double kBeepSeconds = 0.15;
  static constexpr double kBeepHz = 800.0;

  Machine(Host& host, MachineOptions options, DosFiles* files);
  // A new poll begins: counted, and what the game did since the last one noted.
  void BeginPoll();
  // The machine's time moves on to `seconds` (never back); the sound devices with it.
  void RunTo(double seconds, bool skipped = false);
  // Asks the host for a time skip at this poll (measuring a stall where the machine paces
  // real time and `measure` is true) and makes it; true when there was one.
  bool TakeSkip(bool measure);
  // The machine's own work, without the host's events: a changed frame and the port trace.
  void Tend();
  // The next moment, in the machine's time, it has something to do by itself (infinity
  // for none).
  double NextDue() const;
  // The host's time at the machine's time `seconds`.
  double RealAt(double seconds) const { return anchor_ + seconds; }
  // Sleeps until the host's time reaches the machine's.
  void WaitForMoment();
  // Whether the poll at the machine's time `seconds` was slept through.
  bool SleptThrough(double seconds) const;
  // Sleeps until the host's time `until` or a host event, whichever comes first.
  void SleepUntilEvent(double until);
  // Sleeps until the host's time `until`, a host event or the poll before the machine's next
  // due moment (at most kLongestSleepSeconds; polls `period` apart) and marks the polls
  // before the waking slept through.
  void SleepThroughPolls(double until, double period);
  // The poll up to which (not included) a paced loop's polls are expected to show nothing.
  std::uint64_t QuietUntil() const;
  void PresentIfDue();

  // The devices, wired together in Machine.cpp.
  struct Devices;

  Host& host_;
  MachineOptions options_;
  std::unique_ptr<Devices> devices_;
  bool live_ = true; // paces the host's real time (not a replay)

  double anchor_ = 0.0;   // the host's time at the machine's time 0
  double nextPoll_ = 0.0; // the machine's time of the next poll's moment
  // Polls whose moments (on the host's time) lie before this were slept through with no
  // host event.
  double sleptUntil_ = -1.0;
  std::uint64_t polls_ = 0;
  std::uint32_t unthrottledPolls_ = 0;
  bool framePending_ = true;
  double lastPresent_ = -1.0;

  // What the game did, as the machine sees it from its devices: the counts at the last poll,
  // and for each kind of output the polls it last came at and the gaps between.
  struct Outputs {
    std::uint64_t last = 0;
    std::uint64_t gap = 0, gapBefore = 0;
    bool seen = false;
  };
  std::uint64_t portAccesses_ = 0, fileUses_ = 0, standardOutputs_ = 0;
  std::array<Outputs, 4> outputs_{}; // drawing, ports, files, standard output
};

} // namespace gh
