// An emulated PC on the headless host, unthrottled, and the machine's time let pass.
// SPDX-License-Identifier: MIT
#pragma once

#include <utility>

#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/Vga.h"

namespace gh::test {

// Lets `seconds` of the machine's own time pass, as a wait of the program would: in idle
// slices, each serviced (the host's time follows).
inline void RunMachineFor(Machine& machine, double seconds) {
  const double until = machine.seconds() + seconds;
  while (machine.seconds() < until) {
    machine.IdleBriefly();
  }
}

// An emulated PC on the headless host, running unthrottled: keys come from host's script,
// the machine's time passes only when the program waits (or the test lets it, RunFor).
struct TestMachine {
  explicit TestMachine(MachineOptions options = UnthrottledOptions())
      : machine(host, std::move(options)) {}

  static MachineOptions UnthrottledOptions() {
    MachineOptions options;
    options.pollRate = 0.0;
    return options;
  }

  Vga& vga() { return machine.vga(); }
  void RunFor(double seconds) { RunMachineFor(machine, seconds); }

  HeadlessHost host;
  Machine machine;
};

} // namespace gh::test
