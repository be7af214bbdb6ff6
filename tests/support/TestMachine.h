#pragma once

#include <utility>

#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/Vga.h"

namespace gh::test {

// An emulated PC on the headless host, running unthrottled: keys come from host's script,
// time passes only when the program sleeps or the test advances host.
struct TestMachine {
  explicit TestMachine(MachineOptions options = UnthrottledOptions())
      : machine(host, std::move(options)) {}

  static MachineOptions UnthrottledOptions() {
    MachineOptions options;
    options.pollRate = 0.0;
    return options;
  }

  Vga& vga() { return machine.vga(); }

  HeadlessHost host;
  Machine machine;
};

} // namespace gh::test
