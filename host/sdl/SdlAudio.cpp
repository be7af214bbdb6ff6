#include "host/sdl/SdlAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <SDL.h>

namespace gh {
namespace {

constexpr int kAudioRate = 48000;
constexpr int kAudioBufferFrames = 512;
constexpr std::size_t kBytesPerAudioFrame = 2 * sizeof(std::int16_t);

} // namespace

bool SdlAudio::Start(std::string& reason) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = SDL_GetError();
    return false;
  }
  // The audio subsystem stays up even when no device opens: shutting it down here waits
  // for the driver's device watcher (a tenth of a second with ALSA), which would delay the
  // first frame.
  if (!Open(SDL_AUDIO_ALLOW_FREQUENCY_CHANGE)) {
    reason = SDL_GetError();
    return false;
  }
  return true;
}

bool SdlAudio::Open(int flags) {
  SDL_AudioSpec wanted{};
  wanted.freq = rate_ > 0 ? rate_ : kAudioRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = kAudioBufferFrames;
  wanted.callback = &SdlAudio::Fill;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, flags);
  if (device == 0) {
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    device_ = device;
    rate_ = obtained.freq;
    bufferFrames_ = obtained.samples;
    lastPull_ = std::chrono::steady_clock::now();
  }
  // The device starts paused; it plays once what it is to start with has been queued.
  return true;
}

void SdlAudio::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_); // waits for the audio thread to end
    device_ = 0;
    playing_ = false;
    queue_.Clear();
  }
}

void SdlAudio::Fill(void* self, std::uint8_t* stream, int bytes) {
  auto& audio = *static_cast<SdlAudio*>(self);
  std::lock_guard<std::mutex> hold(audio.lock_);
  audio.queue_.Pull(reinterpret_cast<std::int16_t*>(stream),
                    static_cast<std::size_t>(bytes) / kBytesPerAudioFrame);
  audio.lastPull_ = std::chrono::steady_clock::now();
}

void SdlAudio::Pause(bool paused) {
  if (device_ != 0 && playing_) {
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }
}

std::size_t SdlAudio::Queued() {
  if (device_ == 0) {
    return 0;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (!playing_) {
    return queue_.size();
  }
  const double sincePull =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - lastPull_).count();
  const double inBuffer = static_cast<double>(bufferFrames_) - sincePull * rate_;
  return queue_.size() + static_cast<std::size_t>(std::max(0.0, std::ceil(inBuffer)));
}

void SdlAudio::Queue(const std::int16_t* stereoFrames, std::size_t frameCount) {
  if (rate_ == 0 || frameCount == 0) {
    return;
  }
  if (device_ == 0 && !Open(0)) {
    std::fprintf(stderr, "no audio device (%s); the game runs silent\n", SDL_GetError());
    rate_ = 0;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.Push(stereoFrames, frameCount);
  }
  if (!playing_) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      playing_ = true;
      lastPull_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    }
    SDL_PauseAudioDevice(device_, 0);
  }
}

} // namespace gh
