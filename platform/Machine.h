#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/Host.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/DmaController.h"
#include "platform/DosFiles.h"
#include "platform/InterruptController.h"
#include "platform/Keyboard.h"
#include "platform/PcSpeaker.h"
#include "platform/PhysicalMemory.h"
#include "platform/PortBus.h"
#include "platform/SoundBlaster.h"
#include "platform/Vga.h"

namespace gh {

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
// the audio out, and the time it keeps.
class Machine {
public:
  static constexpr const char* kDefaultBlaster = "A220 I5 D1 H5 P330 T6";

  Machine(Host& host, MachineOptions options = {});
  // The same PC with its DOS file services standing on files (a test's failing disk), which
  // must outlive the machine.
  Machine(Host& host, MachineOptions options, DosFiles& files);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host() { return host_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  const Clock& clock() const { return clock_; }
  DosFiles& files() { return *files_; }
  PortBus& ports() { return ports_; }
  PhysicalMemory& memory() { return memory_; }
  DmaController& dma() { return dma_; }
  InterruptController& interrupts() { return interrupts_; }
  SoundBlaster& soundCard() { return soundCard_; }
  PcSpeaker& speaker() { return speaker_; }
  const MachineOptions& options() const { return options_; }

  // The PC's environment: the host's variables, and BLASTER naming the emulated card when
  // the host has none.
  std::optional<std::string> Environment(const std::string& name);

  // One keyboard poll: held to the fixed poll rate (deadline-based, so a slow moment is
  // caught up, but never by more than a fraction of a second), keeping the machine serviced.
  void PacePoll();
  // Keeps the machine alive: host events, audio, and a changed frame presented at most
  // once per display refresh. Ends the program when the window has been closed.
  void Service();
  // Lets a little time pass (a few milliseconds) while serviced, for waits.
  void IdleBriefly();
  // A short tone on the PC speaker (about 0.15 s at 800 Hz); returns at once.
  void Beep();

  bool ConsoleIsTerminal() { return host_.ConsoleIsTerminal(); }
  void WriteStandardOutput(std::string_view bytes) { host_.WriteStandardOutput(bytes); }
  // Standard output drawn on the console screen (code page 437), passed on to the host.
  void EchoConsoleOutput(std::string_view bytes);
  // The program waits for a typed line, or no longer does.
  void SetTextEntry(bool active) { host_.SetTextEntry(active); }
  void WriteStandardError(std::string_view bytes) { host_.WriteStandardError(bytes); }

private:
  static constexpr double kBeepSeconds = 0.15;
  static constexpr double kBeepHz = 800.0;

  Machine(Host& host, MachineOptions options, DosFiles* files);
  void PresentIfDue(double now);
  void EndBeepIfDue(double now);

  Host& host_;
  MachineOptions options_;
  Vga vga_;
  Keyboard keyboard_;
  Clock clock_;
  std::unique_ptr<DosFiles> ownFiles_; // null when the files were handed in
  DosFiles* files_;
  PortBus ports_;
  PhysicalMemory memory_;
  InterruptController interrupts_;
  DmaController dma_;
  SoundBlasterLocation cardLocation_;
  SoundBlaster soundCard_;
  PcSpeaker speaker_;
  AudioOutput audio_;
  std::optional<double> beepEnds_;

  double nextPoll_ = 0.0;
  std::uint32_t unthrottledPolls_ = 0;
  bool framePending_ = true;
  double lastPresent_ = -1.0;
};

} // namespace gh
