// The SDL audio device behind the desktop host, fed from a queue that glides over shortfalls.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/AudioFifo.h"
#include "host/DeviceClock.h"

namespace gh {

// The SDL audio device behind the desktop host: SDL's audio thread takes its frames from a
// queue of the host's own (which glides over a shortfall instead of clicking). The device
// plays from the moment it opens (silence until frames come), and the moments it asks for
// frames measure its clock (DeviceClock), before the first sound too. Closing the device ends
// that thread, so a machine that has nothing to play does not wake at all; queueing opens it
// again.
class SdlAudio {
public:
  SdlAudio() = default;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  ~SdlAudio() { Finish(); }

  // The audio drivers a start tries, in order ("" for SDL's own choice): SDL's choice, then
  // every other driver SDL has that plays to a real device; SDL's choice alone when the
  // player names one in SDL_AUDIODRIVER.
  static std::vector<std::string> DriversToTry();
  // Brings up SDL's audio on the first of these drivers that opens a device. False, with
  // each driver's reason, when none does; SDL's events go on either way.
  bool Start(const std::vector<std::string>& drivers, std::string& reason);
  // Frames a second; 0 when no device could be opened.
  int rate() const { return rate_; }
  // Frames queued and not yet played, what is left of the device's last buffer included
  // (unless that buffer was the device's own silence).
  std::size_t Queued();
  void Queue(const std::int16_t* stereoFrames, std::size_t frameCount);
  // The queue's last `frames` frames (all of it when shorter) fade out: what comes next does
  // not follow on from them.
  void FadeOutQueued(std::size_t frames);
  // The device's speed over its nominal rate as its requests measure it; none until measured.
  std::optional<double> MeasuredSpeed();
  // Whether the device has been asking for frames steadily since it started (DeviceClock).
  bool Steady();
  // Closes the device; the next Queue opens it again (also after it could not).
  void Stop() {
    Close();
    failedToReopen_ = false;
  }
  // For the end of the program: what is queued plays to its end, its last milliseconds
  // faded out, and the device is closed before this returns.
  void Finish();
  // Holds the device (it plays silence and keeps its queue) or lets it play on.
  void Pause(bool paused);

private:
  static void Fill(void* self, std::uint8_t* stream, int bytes);
  // SDL's audio with the driver it chooses, and a device on it; false with the reason.
  bool StartDriver(std::string& reason);
  bool Open(int flags);
  // Hands the device to a thread of its own to close: closing waits for SDL's audio thread
  // to end, tens of milliseconds that the game would stand still.
  void Close();
  // Waits until the device handed over has been closed.
  void AwaitClosed();

  std::uint32_t device_ = 0; // SDL_AudioDeviceID; 0 while closed
  bool playing_ = false;     // open, and unpaused when it was
  int rate_ = 0;
  // The device would not open again for the sound being queued: its frames are dropped
  // until Stop. The failure is told once until a device opens again.
  bool failedToReopen_ = false;
  bool reportedFailure_ = false;
  int bufferFrames_ = 0;
  std::mutex lock_; // guards what SDL's audio thread shares: the queue, the pulls, the clock
  AudioFifo queue_;
  DeviceClock clock_;
  std::chrono::steady_clock::time_point lastPull_;
  bool lastPullHeld_ = false; // the last pull took frames from the queue
  std::thread closing_;       // closes the device released last
};

} // namespace gh
