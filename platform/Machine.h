#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/Host.h"
#include "platform/Clock.h"
#include "platform/DosFiles.h"
#include "platform/Keyboard.h"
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

// The emulated PC: display, keyboard, clock, DOS files, and the time it keeps.
class Machine {
public:
  static constexpr const char* kDefaultBlaster = "A220 I5 D1 H5 P330 T6";

  Machine(Host& host, MachineOptions options = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host() { return host_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  const Clock& clock() const { return clock_; }
  DosFiles& files() { return files_; }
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

  bool ConsoleIsTerminal() { return host_.ConsoleIsTerminal(); }
  void WriteStandardOutput(std::string_view bytes) { host_.WriteStandardOutput(bytes); }

private:
  void PresentIfDue(double now);

  Host& host_;
  MachineOptions options_;
  Vga vga_;
  Keyboard keyboard_;
  Clock clock_;
  DosFiles files_;

  double nextPoll_ = 0.0;
  std::uint32_t unthrottledPolls_ = 0;
  bool framePending_ = true;
  double lastPresent_ = -1.0;
};

} // namespace gh
