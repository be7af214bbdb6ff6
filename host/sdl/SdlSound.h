// The window's sound: the audio device fed at the volume keys' level, or muted.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/sdl/SdlAudio.h"

namespace gh {

// The window's sound: the audio device, fed at the volume the volume keys set, or
// silence while they have muted it.
class SdlSound {
public:
  // Opens the device on the first of these audio drivers that has one (none given: those
  // SdlAudio::DriversToTry names); false when none has. Without one the game runs silent, and
  // says so once on standard error.
  bool Open(const std::vector<std::string>& drivers = {});
  // Frames a second; 0 when no device could be opened.
  int rate() const { return device_.rate(); }
  std::size_t Queued() { return device_.Queued(); }
  void Queue(const std::int16_t* stereoFrames, std::size_t frameCount);
  void FadeOutQueued(std::size_t frames) { device_.FadeOutQueued(frames); }
  std::optional<double> MeasuredSpeed() { return device_.MeasuredSpeed(); }
  bool Steady() { return device_.Steady(); }
  void Stop() { device_.Stop(); }
  void Pause(bool paused) { device_.Pause(paused); }
  // For the end of the program: what is queued plays out and the device closes.
  void Finish() { device_.Finish(); }

  // The volume at the start (0-100), as it was left last time.
  void SetVolume(int percent) { volume_ = percent; }
  int volume() const { return volume_; }
  // The volume keys. Each returns what the window says: "Muted", or the volume now. A step
  // ends the mute.
  std::string ToggleMute();
  std::string StepVolume(int steps);
  // The frames as they go to the device: the frames themselves at full volume, scaled down
  // below it, silence while muted.
  const std::int16_t* AtVolume(const std::int16_t* stereoFrames, std::size_t frameCount);

private:
  SdlAudio device_;
  int volume_ = 100;
  bool muted_ = false;
  std::vector<std::int16_t> scaled_;
};

} // namespace gh
