// The window's sound: the audio device opened, and frames queued at the volume or muted.
// SPDX-License-Identifier: MIT
#include "host/sdl/SdlSound.h"

#include "host/Volume.h"
#include "host/sdl/Diagnostics.h"

namespace gh {

bool SdlSound::Open(const std::vector<std::string>& drivers) {
  std::string reason;
  if (!device_.Start(drivers.empty() ? SdlAudio::DriversToTry() : drivers, reason)) {
    Diagnose("no audio device (" + reason + "); the game runs silent");
    return false;
  }
  return true;
}

void SdlSound::Queue(const std::int16_t* stereoFrames, std::size_t frameCount) {
  if (frameCount == 0) {
    return;
  }
  device_.Queue(AtVolume(stereoFrames, frameCount), frameCount);
}

// Below full volume the result points into scaled_, which the next such call overwrites; at 100 it
// is the caller's own buffer.
const std::int16_t* SdlSound::AtVolume(const std::int16_t* stereoFrames, std::size_t frameCount) {
  const int volume = muted_ ? 0 : volume_;
  if (volume < 100) {
    // Two samples a frame: 512 stereo frames scale 1024 values.
    ScaleToVolume(stereoFrames, frameCount * 2, volume, scaled_);
    return scaled_.data();
  }
  return stereoFrames;
}

std::string SdlSound::ToggleMute() {
  // volume_ keeps its level through a mute, so a second toggle brings it back.
  muted_ = !muted_;
  return muted_ ? "Muted" : VolumeText(volume_);
}

std::string SdlSound::StepVolume(int steps) {
  muted_ = false;
  // The step starts from the level kept through a mute, not from 0.
  volume_ = VolumeStepped(volume_, steps);
  return VolumeText(volume_);
}

} // namespace gh
