#include "app/Program.h"
#include "host/web/WebHost.h"
#include "platform/Machine.h"

// The program in a web page: the game on the web host, started by the player's gesture on
// the start screen, and from the start again each time the end screen's button is pressed.
int main() {
  gh::WebHost host;
  for (;;) {
    host.WaitForPlayer();
    gh::Machine machine(host, gh::MachineOptions::FromEnvironment(host));
    gh::RunProgram(machine);
  }
}
