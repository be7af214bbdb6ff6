#include <cstdio>
#include <memory>
#include <string>

#include "app/Program.h"
#include "host/sdl/SdlHost.h"
#include "platform/Machine.h"

int main() {
  std::string failure;
  std::unique_ptr<gh::SdlHost> host = gh::SdlHost::Open(failure);
  if (!host) {
    std::fprintf(stderr, "glimmerhunter: %s\n", failure.c_str());
    return 1;
  }
  gh::Machine machine(*host, gh::MachineOptions::FromEnvironment(*host));
  return gh::RunProgram(machine);
}
