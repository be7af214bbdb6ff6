#include "platform/Machine.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/CodePage437.h"
#include "platform/DmaController.h"
#include "platform/DosFiles.h"
#include "platform/InterruptController.h"
#include "platform/Keyboard.h"
#include "platform/PcSpeaker.h"
#include "platform/PhysicalMemory.h"
#include "platform/PollRate.h"
#include "platform/PortBus.h"
#include "platform/ProgramExit.h"
#include "platform/SoundBlaster.h"
#include "platform/Vga.h"

namespace gh {
namespace {

// How far the pace may fall behind before it stops catching up.
constexpr double kMaxCatchUpSeconds = 0.25;
// Unthrottled, the machine is serviced once in this many polls, keeping a poll cheap.
constexpr std::uint32_t kUnthrottledServiceInterval = 64;
constexpr double kIdleSliceSeconds = 0.002;

} // namespace

MachineOptions MachineOptions::FromEnvironment(Host& host) {
  MachineOptions options;
  if (auto text = host.Environment("GLIMMERHUNTER_POLL_RATE")) {
    // A rate out of range (the start-up says so) keeps the default pace.
    options.pollRate = PollRateFrom(*text).value_or(kDefaultPollRate);
  }
  if (auto trace = host.Environment("GLIMMERHUNTER_PORT_TRACE")) {
    options.portTracePath = *trace;
  }
  return options;
}

Machine::Machine(Host& host, MachineOptions options) : Machine(host, std::move(options), nullptr) {}

Machine::Machine(Host& host, MachineOptions options, DosFiles& files)
    : Machine(host, std::move(options), &files) {}

struct Machine::Devices {
  Devices(Host& host, const MachineOptions& options, DosFiles* handedIn,
          std::optional<std::string> blaster)
      : clock(host), ownFiles(handedIn == nullptr ? std::make_unique<DosFiles>() : nullptr),
        files(handedIn == nullptr ? ownFiles.get() : handedIn), ports(options.portTracePath),
        dma(memory), cardLocation(SoundBlasterLocation::FromBlaster(blaster)),
        soundCard(cardLocation.basePort, dma.Line(cardLocation.dmaChannel),
                  interrupts.Line(cardLocation.irq)),
        audio(host) {}

  Vga vga;
  Keyboard keyboard;
  Clock clock;
  std::unique_ptr<DosFiles> ownFiles; // null when the files were handed in
  DosFiles* files;
  PortBus ports;
  PhysicalMemory memory;
  InterruptController interrupts;
  DmaController dma;
  SoundBlasterLocation cardLocation;
  SoundBlaster soundCard;
  PcSpeaker speaker;
  AudioOutput audio;
};

Machine::Machine(Host& host, MachineOptions options, DosFiles* files)
    : host_(host), options_(std::move(options)),
      devices_(std::make_unique<Devices>(host, options_, files, Environment("BLASTER"))) {
  nextPoll_ = host_.MonotonicSeconds();
  Devices& d = *devices_;
  if (!options_.portTracePath.empty() && !d.ports.tracing()) {
    host_.WriteStandardError("glimmerhunter: cannot open the port trace file " +
                             options_.portTracePath + "\n");
  }
  d.memory.Map(Vga::kWindowBase, Vga::kWindowSize, d.vga);
  d.ports.Map(DmaController::kFirstPorts, DmaController::kFirstPortsLast, d.dma);
  d.ports.Map(InterruptController::kCommandPort, InterruptController::kDataPort, d.interrupts);
  d.ports.Map(PcSpeaker::kCounterPort, PcSpeaker::kControlPort, d.speaker);
  d.ports.Map(PcSpeaker::kSystemControlPort, PcSpeaker::kSystemControlPort, d.speaker);
  d.ports.Map(DmaController::kPagePorts, DmaController::kPagePortsLast, d.dma);
  d.ports.Map(DmaController::kSecondPorts, DmaController::kSecondPortsLast, d.dma);
  d.ports.Map(d.cardLocation.basePort,
              static_cast<std::uint16_t>(d.cardLocation.basePort + blaster::kLastPort),
              d.soundCard);
  d.audio.AddSource(d.soundCard);
  d.audio.AddSource(d.speaker);
}

Machine::~Machine() = default;

Vga& Machine::vga() {
  return devices_->vga;
}
Keyboard& Machine::keyboard() {
  return devices_->keyboard;
}
const Clock& Machine::clock() const {
  return devices_->clock;
}
DosFiles& Machine::files() {
  return *devices_->files;
}
PortBus& Machine::ports() {
  return devices_->ports;
}
PhysicalMemory& Machine::memory() {
  return devices_->memory;
}
DmaController& Machine::dma() {
  return devices_->dma;
}
SoundBlaster& Machine::soundCard() {
  return devices_->soundCard;
}
PcSpeaker& Machine::speaker() {
  return devices_->speaker;
}
const AudioOutput& Machine::audio() const {
  return devices_->audio;
}

std::optional<std::string> Machine::Environment(const std::string& name) {
  auto value = host_.Environment(name);
  if (!value && name == "BLASTER") {
    return std::string(kDefaultBlaster);
  }
  return value;
}

void Machine::PacePoll(PollUse use, std::uint32_t quietPolls) {
  if (options_.pollRate <= 0.0) {
    if (++unthrottledPolls_ >= kUnthrottledServiceInterval) {
      unthrottledPolls_ = 0;
      Service();
    }
    return;
  }
  const double period = 1.0 / options_.pollRate;
  double now = host_.MonotonicSeconds();
  if (nextPoll_ < sleptUntil_) {
    // Slept through, and the host brought nothing meanwhile: this poll comes back at once.
    Tend(now, false);
    nextPoll_ += period;
    return;
  }
  if (nextPoll_ < now - kMaxCatchUpSeconds) {
    nextPoll_ = now;
  }
  // A frame drawn or a sound begun since the last poll goes out before the wait.
  Tend(now, false);
  if (use == PollUse::Paced && quietPolls > 1 && !host_.WaitForEvent(0.0)) {
    // Quiet polls need not each wait for their moment: the machine sleeps from now to the
    // first poll that does something. Woken before this poll's moment (by a host event or
    // its own work), it goes on as at any poll.
    if (SleepThroughPolls(now, nextPoll_ + static_cast<double>(quietPolls) * period) &&
        sleptUntil_ >= nextPoll_) {
      nextPoll_ += period;
      return;
    }
    now = host_.MonotonicSeconds();
  }
  while (now < nextPoll_) {
    host_.Sleep(nextPoll_ - now);
    now = host_.MonotonicSeconds();
  }
  if (use == PollUse::KeyWait && !host_.WaitForEvent(0.0) &&
      SleepThroughPolls(now, std::numeric_limits<double>::infinity())) {
    nextPoll_ += period;
    return;
  }
  Service();
  nextPoll_ += period;
}

bool Machine::SleepThroughPolls(double now, double until) {
  until = std::min({until, NextDue(), now + kLongestSleepSeconds});
  if (until <= now) {
    return false;
  }
  SleepUntilEvent(until);
  sleptUntil_ = host_.MonotonicSeconds();
  Tend(sleptUntil_, false);
  return true;
}

void Machine::Service() {
  host_.PumpEvents(devices_->keyboard);
  if (devices_->keyboard.quitRequested()) {
    throw ProgramExit{0};
  }
  Tend(host_.MonotonicSeconds(), true);
}

void Machine::Tend(double now, bool pumpAudio) {
  PresentIfDue(now);
  if (pumpAudio || devices_->audio.NextPumpAt() <= now) {
    devices_->audio.Pump();
  }
  devices_->ports.FlushTrace();
}

double Machine::NextDue() const {
  double due = devices_->audio.NextPumpAt();
  if (framePending_) {
    const double refresh = host_.RefreshRate();
    due = std::min(due, lastPresent_ + (refresh > 0.0 ? 1.0 / refresh : 0.0));
  }
  return due;
}

void Machine::SleepUntilEvent(double until) {
  double now = host_.MonotonicSeconds();
  while (now < until && !host_.WaitForEvent(until - now)) {
    now = host_.MonotonicSeconds();
  }
}

void Machine::Beep() {
  // As the BIOS does it: counter 2 to a square wave of the tone, then the speaker on.
  const auto divisor = static_cast<std::uint16_t>(PcSpeaker::kTimerClock / kBeepHz);
  devices_->ports.Write(PcSpeaker::kControlPort, 0xB6);
  devices_->ports.Write(PcSpeaker::kCounterPort, static_cast<std::uint8_t>(divisor & 0xFF));
  devices_->ports.Write(PcSpeaker::kCounterPort, static_cast<std::uint8_t>(divisor >> 8));
  devices_->ports.Write(
      PcSpeaker::kSystemControlPort,
      static_cast<std::uint8_t>(devices_->ports.Read(PcSpeaker::kSystemControlPort) | 0x03));
  devices_->speaker.SwitchOffAfter(kBeepSeconds);
}

void Machine::PlayOutSound(double longestSeconds) {
  while (devices_->keyboard.Take()) {
    // keys the program left unread; only one typed from now on ends the play-out
  }
  double now = host_.MonotonicSeconds();
  const double end = now + longestSeconds;
  Tend(now, true);
  while (devices_->audio.sounding() && now < end && !devices_->keyboard.quitRequested() &&
         devices_->keyboard.Empty()) {
    SleepUntilEvent(std::min(devices_->audio.NextPumpAt(), end));
    host_.PumpEvents(devices_->keyboard);
    now = host_.MonotonicSeconds();
    Tend(now, true);
  }
}

void Machine::PresentIfDue(double now) {
  framePending_ = devices_->vga.TakeChanged() || framePending_;
  if (!framePending_) {
    return;
  }
  double refresh = host_.RefreshRate();
  double interval = refresh > 0.0 ? 1.0 / refresh : 0.0;
  if (lastPresent_ >= 0.0 && now - lastPresent_ < interval) {
    return;
  }
  host_.Present(devices_->vga.View());
  devices_->vga.Presented();
  framePending_ = false;
  lastPresent_ = now;
}

void Machine::EchoConsoleOutput(std::string_view bytes) {
  host_.EchoConsoleOutput(CodePage437ToUtf8(bytes));
}

void Machine::IdleBriefly() {
  Service();
  host_.Sleep(kIdleSliceSeconds);
}

void Machine::IdleUntilTick() {
  const double now = host_.MonotonicSeconds();
  Tend(now, false);
  SleepUntilEvent(
      std::min({devices_->clock.NextTickSeconds(), NextDue(), now + kLongestSleepSeconds}));
  Service();
}

} // namespace gh
