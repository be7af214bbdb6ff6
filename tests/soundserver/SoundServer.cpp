// A PulseAudio server of a test's own, started and asked until it answers.
// SPDX-License-Identifier: MIT
#include "SoundServer.h"

#include <chrono>
#include <thread>

namespace gh::test {

// Runs a private PulseAudio daemon whose state lives under the given folder, and polls it with
// pactl until it answers. The daemon and its clients share one base environment, to which
// ClientEnvironment adds the socket address. If the daemon exits or never answers, the constructor
// still returns normally with ready_ false, so callers must check ready() first.
SoundServer::SoundServer(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder / "run");
  std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
  socket_ = (folder / "native").string();
  ProgramStart start;
  start.executable = "/usr/bin/pulseaudio";
  // With -n no default configuration is loaded, so the two modules given by -L are the ones set up
  // here; the negative idle time keeps the daemon up while no client is connected.
  start.arguments = {"-n",
                     "--daemonize=no",
                     "--use-pid-file=no",
                     "--exit-idle-time=-1",
                     "--log-target=stderr",
                     "-L",
                     "module-null-sink sink_name=probe rate=48000 norewinds=1",
                     "-L",
                     "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"};
  start.environment = Environment();
  // Empty values keep the daemon away from the desktop's own display and session bus.
  start.environment.emplace_back("DISPLAY", "");
  start.environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", "");
  start.timeoutSeconds = 120;
  daemon_ = std::make_unique<ChildProgram>(start);
  // At most 100 tries with 50 ms between them, about 5 s plus the time pactl itself takes; a
  // daemon that has exited ends the wait early.
  for (int i = 0; i < 100 && daemon_->Running(); ++i) {
    ProgramStart info;
    info.executable = "/usr/bin/pactl";
    info.arguments = {"info"};
    info.environment = ClientEnvironment();
    if (RunProgram(info).status == 0) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SoundServer::~SoundServer() {
  daemon_->Stop();
  daemon_->Finish();
}

std::vector<std::pair<std::string, std::string>> SoundServer::ClientEnvironment() const {
  auto environment = Environment();
  // Needs socket_, which the constructor therefore sets before its first pactl call.
  environment.emplace_back("PULSE_SERVER", "unix:" + socket_);
  return environment;
}

std::vector<std::pair<std::string, std::string>> SoundServer::Environment() const {
  return {{"HOME", folder_.string()},
          {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
          {"XDG_CONFIG_HOME", (folder_ / "config").string()},
          {"PULSE_RUNTIME_PATH", (folder_ / "run").string()},
          {"PULSE_STATE_PATH", (folder_ / "state").string()},
          {"PULSE_COOKIE", (folder_ / "cookie").string()}};
}

} // namespace gh::test
