// The emulated PC's implementation: its devices put together, its time and its polls' pace.
// SPDX-License-Identifier: MIT
#include "platform/Machine.h"

#include <algorithm>
#include <cmath>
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

// A paced loop's outputs are looked for this many polls back, and slept through at most
// this many polls ahead.
constexpr std::uint64_t kOutputMemoryPolls = 1000;
// The display's frames a second: 70 in the 320 x 200 mode, 60 in the others.
double RetraceHz(int width) {
  return width == 320 ? 70.0 : 60.0;
}
// Moments of the host's time this close count as the same (the sums of poll periods are
// not exact).
constexpr double kSameMoment = 1e-9;
// Unthrottled time is taken in whole microseconds, as a replay keeps it.
constexpr double kMicrosecond = 1e-6;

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
        audio(host, options.mixSound) {}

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
      devices_(std::make_unique<Devices>(host, options_, files, Environment("BLASTER"))),
      live_(host.PacesRealTime()) {
  anchor_ = live_ ? host_.MonotonicSeconds() : 0.0;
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
  // The display's first picture is the machine's, not something the game did: presented
  // (framePending_), but no output to pace by.
  d.vga.TakeChanged();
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

// A variable the host has set wins even when its value is empty; the default stands in for an
// absent BLASTER alone.
std::optional<std::string> Machine::Environment(const std::string& name) {
  auto value = host_.Environment(name);
  if (!value && name == "BLASTER") {
    return std::string(kDefaultBlaster);
  }
  return value;
}

double Machine::seconds() const {
  return devices_->clock.seconds();
}

void Machine::BeginPoll() {
  ++polls_;
  Devices& d = *devices_;
  const bool drew = d.vga.TakeChanged();
  framePending_ = drew || framePending_;
  const std::uint64_t ports = d.ports.accesses(), files = d.files->uses();
  const bool showed[] = {drew, ports != portAccesses_, files != fileUses_, standardOutputs_ != 0};
  portAccesses_ = ports;
  fileUses_ = files;
  standardOutputs_ = 0;
  for (std::size_t kind = 0; kind < outputs_.size(); ++kind) {
    if (!showed[kind]) {
      continue;
    }
    // Shown by what the game did after the poll before this one.
    Outputs& o = outputs_[kind];
    const std::uint64_t at = polls_ - 1;
    if (o.seen && at > o.last) {
      o.gapBefore = o.gap;
      o.gap = at - o.last;
    }
    o.last = at;
    o.seen = true;
  }
}

std::uint64_t Machine::QuietUntil() const {
  if (devices_->audio.sounding() || framePending_) {
    return polls_;
  }
  std::uint64_t until = polls_ + kOutputMemoryPolls;
  for (const Outputs& o : outputs_) {
    if (!o.seen || polls_ - o.last > kOutputMemoryPolls) {
      continue; // nothing of this kind lately
    }
    if (o.gap == 0) {
      return polls_; // seen once: no pace to go by yet
    }
    // One gap seen (perhaps from a drawing before the loop began) is taken a poll short.
    const std::uint64_t gap =
        o.gapBefore == 0 ? std::max<std::uint64_t>(1, o.gap - 1) : std::min(o.gap, o.gapBefore);
    const std::uint64_t next = o.last + gap;
    if (next <= polls_) {
      // Due and not come yet: awake until it does. Outputs that came further apart than
      // the longest sleep (the menu's sounds, seconds apart) keep no pace to stay awake
      // for: they are waited for no more than a kind not seen lately.
      if (static_cast<double>(std::max(o.gap, o.gapBefore)) >
          kLongestSleepSeconds * options_.pollRate) {
        continue;
      }
      return polls_;
    }
    until = std::min(until, next);
  }
  return until;
}

void Machine::RunTo(double seconds, bool skipped) {
  Devices& d = *devices_;
  if (seconds > d.clock.seconds()) {
    d.clock.Set(seconds);
  }
  d.audio.AdvanceTo(d.clock.seconds(), skipped);
}

bool Machine::TakeSkip(bool measure) {
  double measured = 0.0;
  const bool unthrottled = options_.pollRate <= 0.0;
  if (live_ && measure) {
    const double behind = host_.MonotonicSeconds() - RealAt(seconds());
    if (unthrottled) {
      measured = behind > 0.0 ? std::floor(behind / kMicrosecond) * kMicrosecond : 0.0;
    } else if (behind > kMaxCatchUpSeconds) {
      measured = behind;
    }
  }
  const double skip = host_.TimeSkip(measured);
  if (!(skip > 0.0)) {
    return false;
  }
  // Unthrottled, the skips are the passing of time itself, heard as it passes; a stall's
  // sound could never be heard in time and is dropped.
  RunTo(seconds() + skip, !unthrottled);
  return true;
}

void Machine::PacePoll(PollUse use) {
  BeginPoll();
  if (options_.pollRate <= 0.0) {
    if (++unthrottledPolls_ < kUnthrottledServiceInterval) {
      return;
    }
    unthrottledPolls_ = 0;
    TakeSkip(true);
    Service();
    return;
  }
  const double period = 1.0 / options_.pollRate;
  const bool sleptThrough = live_ && SleptThrough(std::max(nextPoll_, seconds()));
  // A stall is skipped before the poll's own time runs, so that nothing from before it
  // (the sound of the poll before) reaches the host late.
  if (TakeSkip(!sleptThrough) || nextPoll_ < seconds() - kMaxCatchUpSeconds) {
    nextPoll_ = seconds();
  }
  RunTo(nextPoll_);
  nextPoll_ += period;
  // A frame drawn or a sound begun since the last poll goes out before the wait.
  Tend();
  if (!live_) {
    Service();
    return;
  }
  if (sleptThrough) {
    return; // slept through, and the host brought nothing meanwhile: answered at once
  }
  if (!host_.WaitForEvent(0.0)) {
    double until = -1.0;
    if (use == PollUse::KeyWait) {
      until = std::numeric_limits<double>::infinity();
    } else if (const std::uint64_t quiet = QuietUntil(); quiet > polls_) {
      until = RealAt(seconds() + static_cast<double>(quiet - polls_) * period);
    }
    if (until > host_.MonotonicSeconds()) {
      SleepThroughPolls(until, period);
      if (SleptThrough(seconds())) {
        return;
      }
    }
  }
  WaitForMoment();
  Service();
}

void Machine::WaitForMoment() {
  const double moment = RealAt(seconds());
  for (double now = host_.MonotonicSeconds(); now < moment - kSameMoment;
       now = host_.MonotonicSeconds()) {
    host_.Sleep(moment - now);
  }
}

bool Machine::SleptThrough(double seconds) const {
  return RealAt(seconds) < sleptUntil_ - kSameMoment;
}

void Machine::SleepThroughPolls(double until, double period) {
  const double now = host_.MonotonicSeconds();
  // What is due is done by the poll at or after its moment, which a paced poll does as the
  // poll before it ends: the sleep ends at that poll's moment.
  until = std::min({until, RealAt(NextDue() - period), now + kLongestSleepSeconds});
  if (until <= now) {
    return;
  }
  SleepUntilEvent(until);
  sleptUntil_ = host_.MonotonicSeconds();
}

void Machine::Service() {
  host_.PumpEvents(devices_->keyboard);
  if (devices_->keyboard.quitRequested()) {
    throw ProgramExit{0};
  }
  Tend();
}

void Machine::Tend() {
  PresentIfDue();
  devices_->ports.FlushTrace();
}

double Machine::NextDue() const {
  double due = devices_->audio.NextPumpAt();
  if (framePending_) {
    const double interval = 1.0 / RetraceHz(devices_->vga.View().width);
    due = std::min(due, lastPresent_ < 0.0 ? seconds() : lastPresent_ + interval);
  }
  return due;
}

void Machine::SleepUntilEvent(double until) {
  double now = host_.MonotonicSeconds();
  while (now < until - kSameMoment && !host_.WaitForEvent(until - now)) {
    now = host_.MonotonicSeconds();
  }
}

void Machine::Beep() {
  // As the BIOS does it: counter 2 to a square wave of the tone, then the speaker on.
  const auto divisor = static_cast<std::uint16_t>(PcSpeaker::kTimerClock / kBeepHz);
  // 0xB6 selects counter 2, mode 3, with the divisor sent low byte first, so the two writes below
  // must keep their order.
  devices_->ports.Write(PcSpeaker::kControlPort, 0xB6);
  devices_->ports.Write(PcSpeaker::kCounterPort, static_cast<std::uint8_t>(divisor & 0xFF));
  devices_->ports.Write(PcSpeaker::kCounterPort, static_cast<std::uint8_t>(divisor >> 8));
  // Reading the port first keeps its other bits; the low two gate the counter and pass its output
  // to the speaker.
  devices_->ports.Write(
      PcSpeaker::kSystemControlPort,
      static_cast<std::uint8_t>(devices_->ports.Read(PcSpeaker::kSystemControlPort) | 0x03));
  devices_->speaker.SwitchOffAfter(kBeepSeconds);
}

void Machine::PlayOutSound(double longestSeconds) {
  while (devices_->keyboard.Take()) {
    // keys the program left unread; only one typed from now on ends the play-out
  }
  const double end = seconds() + longestSeconds;
  Tend();
  while (devices_->audio.sounding() && seconds() < end && !devices_->keyboard.quitRequested() &&
         devices_->keyboard.Empty()) {
    BeginPoll();
    TakeSkip(true);
    RunTo(std::min({devices_->audio.NextPumpAt(), end}));
    if (live_) {
      SleepUntilEvent(RealAt(seconds()));
    }
    host_.PumpEvents(devices_->keyboard);
    Tend();
  }
}

void Machine::PresentIfDue() {
  framePending_ = devices_->vga.TakeChanged() || framePending_;
  if (!framePending_) {
    return;
  }
  const FrameView view = devices_->vga.View();
  const double interval = 1.0 / RetraceHz(view.width);
  if (lastPresent_ >= 0.0 && seconds() - lastPresent_ < interval) {
    return;
  }
  host_.Present(view);
  devices_->vga.Presented();
  framePending_ = false;
  lastPresent_ = seconds();
}

void Machine::EchoConsoleOutput(std::string_view bytes) {
  host_.EchoConsoleOutput(CodePage437ToUtf8(bytes));
}

void Machine::IdleBriefly() {
  BeginPoll();
  TakeSkip(true);
  RunTo(seconds() + kIdleSliceSeconds);
  if (live_) {
    WaitForMoment();
  }
  Service();
}

void Machine::IdleUntilTick() {
  BeginPoll();
  Tend();
  TakeSkip(true);
  const double target =
      std::min({devices_->clock.NextTickSeconds(), NextDue(), seconds() + kLongestSleepSeconds});
  RunTo(std::max(target, std::nextafter(seconds(), std::numeric_limits<double>::infinity())));
  if (live_) {
    // A host event that comes sooner is serviced as it comes.
    SleepUntilEvent(RealAt(seconds()));
  }
  Service();
}

} // namespace gh
