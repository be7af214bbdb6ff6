// A stand-in machine for the sound server tests: a sine through the real device feed.
//
// It opens the audio device as the window host does (SdlSound, on the driver SDL_AUDIODRIVER
// names) and feeds it through the host's AudioFollower, paced as the emulated PC paces its
// sound: every 10 ms of its clock the frames due since the last poll, and after a stall of
// more than a quarter of a second a time skip whose frames are never played. The tone is a
// sine of known frequency in the machine's own time, beginning and ending on a zero.
//
// Usage: gh_pitch_probe [--clock SCALE] [--wait SECONDS] [--tone SECONDS] [--hz HZ]
//                       [--stall-at SECONDS --stall-ms MS]
//   --clock    the host's clock, as the machine and the follower see it, runs SCALE times as
//              fast as the system's: below 1 the device seems fast to them, above 1 slow
//   --wait     seconds from opening the device to the tone
//   --stall-at the process is stopped (SIGSTOP) this far into the tone, for --stall-ms
// SPDX-License-Identifier: MIT
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "host/AudioFollower.h"
#include "host/sdl/SdlSound.h"

namespace {

constexpr double kPollSeconds = 0.01;
constexpr double kMaxCatchUpSeconds = 0.25; // as the emulated PC's
constexpr double kAmplitude = 0.5;
constexpr double kRestAfterSeconds = 1.0;

struct Options {
  double clock = 1.0;
  double wait = 0.5;
  double tone = 1.0;
  double hz = 1000.0;
  double stallAt = -1.0;
  double stallMs = 0.0;
};

double SystemSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The device as the window host offers it to the follower, on a clock of the probe's own.
class ProbeDevice : public gh::AudioDevice {
public:
  ProbeDevice(gh::SdlSound& sound, double clock)
      : sound_(sound), clock_(clock), origin_(SystemSeconds()) {}
  int AudioRate() override { return sound_.rate(); }
  std::size_t QueuedAudioFrames() override { return sound_.Queued(); }
  void QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override {
    sound_.Queue(stereoFrames, frameCount);
  }
  void StopAudio() override { sound_.Stop(); }
  bool AudioSteady() override { return sound_.Steady(); }
  bool MeasuresAudioSpeed() override { return true; }
  void FadeOutQueuedAudio(std::size_t frames) override { sound_.FadeOutQueued(frames); }
  // The device's speed on the probe's clock: on one that runs slow, the device is fast.
  std::optional<double> MeasuredAudioSpeed() override {
    const std::optional<double> speed = sound_.MeasuredSpeed();
    return speed ? std::optional<double>(*speed / clock_) : std::nullopt;
  }
  double DeviceSeconds() override { return (SystemSeconds() - origin_) * clock_; }
  // System seconds until the probe's clock reads `seconds`.
  double SystemUntil(double seconds) { return origin_ + seconds / clock_ - SystemSeconds(); }

private:
  gh::SdlSound& sound_;
  double clock_;
  double origin_;
};

// Stops this process for `ms` milliseconds from a child of its own, as a stall would.
void StallFor(double ms) {
  const pid_t parent = getpid();
  if (fork() == 0) {
    const timespec pause{static_cast<time_t>(ms / 1000.0),
                         static_cast<long>(std::fmod(ms, 1000.0) * 1e6)};
    kill(parent, SIGSTOP);
    nanosleep(&pause, nullptr);
    kill(parent, SIGCONT);
    _exit(0);
  }
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (name == "--clock") {
      o.clock = value;
    } else if (name == "--wait") {
      o.wait = value;
    } else if (name == "--tone") {
      o.tone = value;
    } else if (name == "--hz") {
      o.hz = value;
    } else if (name == "--stall-at") {
      o.stallAt = value;
    } else if (name == "--stall-ms") {
      o.stallMs = value;
    } else {
      std::fprintf(stderr, "gh_pitch_probe: unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return o;
}

} // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "gh_pitch_probe: %s\n", SDL_GetError());
    return 1;
  }
  int status = 0;
  {
    gh::SdlSound sound;
    if (!sound.Open()) {
      return 1;
    }
    ProbeDevice device(sound, o.clock);
    gh::AudioFollower follower(device);
    constexpr double rate = gh::Host::kAudioStreamRate;
    // The tone's frames in the machine's stream, whole periods of it.
    const auto toneFrom = static_cast<std::int64_t>(o.wait * rate);
    const double periods = std::max(1.0, std::round(o.tone * o.hz));
    const auto toneTo = toneFrom + static_cast<std::int64_t>(std::round(periods * rate / o.hz));
    const auto restAt = toneTo + static_cast<std::int64_t>(kRestAfterSeconds * rate);
    const auto stallFrame =
        o.stallAt >= 0.0 ? toneFrom + static_cast<std::int64_t>(o.stallAt * rate) : -1;
    std::int64_t due = 0;
    std::vector<std::int16_t> frames;
    bool sounding = false;
    bool stalled = false;
    for (double poll = 0.0; due < restAt; poll += kPollSeconds) {
      const double sleep = device.SystemUntil(poll);
      if (sleep > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
      }
      const double now = device.DeviceSeconds();
      if (now - poll > kMaxCatchUpSeconds) {
        // A time skip: the machine's time jumps to now and what it sounded is not heard.
        poll = now;
        due = static_cast<std::int64_t>(now * rate);
        continue;
      }
      const auto next = static_cast<std::int64_t>(poll * rate);
      frames.clear();
      for (std::int64_t n = due; n < next; ++n) {
        double value = 0.0;
        if (n >= toneFrom && n < toneTo) {
          value =
              kAmplitude * std::sin(2.0 * M_PI * o.hz * static_cast<double>(n - toneFrom) / rate);
        }
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
        frames.push_back(sample);
        frames.push_back(sample);
      }
      if (next > toneFrom) {
        sounding = true;
      }
      if (sounding && next > due) {
        follower.Play(frames.data(), static_cast<std::size_t>(next - due));
      }
      due = next;
      if (!stalled && stallFrame >= 0 && due >= stallFrame) {
        stalled = true;
        StallFor(o.stallMs);
      }
    }
    follower.Rest();
    std::printf("device speed %.5f ratio %.5f frames %llu\n", follower.deviceSpeed(),
                follower.ratio(), static_cast<unsigned long long>(follower.framesQueued()));
    sound.Finish();
  }
  SDL_Quit();
  return status;
}
