// The SDL audio device's implementation: drivers tried, the callback fed, a fade at the end.
// SPDX-License-Identifier: MIT
#include "host/sdl/SdlAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL.h>

#include "host/sdl/Diagnostics.h"

namespace gh {
namespace {

constexpr int kAudioRate = 48000;
constexpr int kAudioBufferFrames = 512;
constexpr std::size_t kBytesPerAudioFrame = 2 * sizeof(std::int16_t);
// At the end of the program the sound that is queued ends on a fade this long, and is
// waited for at most this long (it is some tens of milliseconds).
constexpr double kEndFadeSeconds = 0.005;
constexpr auto kLongestPlayOut = std::chrono::milliseconds(200);

// SDL's own drivers that play into nothing (or into a file); they are used only by name.
bool IsStandIn(std::string_view driver) {
  return driver == "disk" || driver == "dummy";
}

} // namespace

bool SdlAudio::StartDriver(std::string& reason) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = SDL_GetError();
    return false;
  }
  if (!Open(SDL_AUDIO_ALLOW_FREQUENCY_CHANGE)) {
    const char* driver = SDL_GetCurrentAudioDriver();
    reason = std::string(driver != nullptr ? driver : "audio") + ": " + SDL_GetError();
    return false;
  }
  return true;
}

std::vector<std::string> SdlAudio::DriversToTry() {
  // SDL takes the first driver that starts, though its device may not open (ALSA with no
  // card, while a sound server would play); the others are tried after it. A driver named
  // in SDL_AUDIODRIVER is SDL's to choose alone.
  std::vector<std::string> drivers{""};
  const char* requested = std::getenv("SDL_AUDIODRIVER");
  if (requested != nullptr && *requested != '\0') {
    return drivers;
  }
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const char* driver = SDL_GetAudioDriver(i);
    if (driver != nullptr && !IsStandIn(driver)) {
      drivers.emplace_back(driver);
    }
  }
  return drivers;
}

bool SdlAudio::Start(const std::vector<std::string>& drivers, std::string& reason) {
  StandardErrorFilter quiet;
  std::vector<std::string> reasons;
  std::string chosenBySdl;
  for (const std::string& driver : drivers) {
    if (!driver.empty() && driver == chosenBySdl) {
      continue;
    }
    // Only a driver that started holds SDL's audio (and with it a share of SDL's events):
    // shutting down one that never started would take that share from the window's events,
    // and after two such drivers no key or close would ever arrive again. Shutting down
    // waits for the driver's device watcher (a tenth of a second with ALSA).
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!driver.empty()) {
      // Over SDL_AUDIODRIVER too, which a plain hint would not be.
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    }
    std::string failure;
    const bool started = StartDriver(failure);
    if (driver.empty()) {
      const char* chosen = SDL_GetCurrentAudioDriver();
      chosenBySdl = chosen != nullptr ? chosen : "";
    }
    if (started) {
      return true;
    }
    reasons.push_back(driver.empty() || failure.starts_with(driver) ? failure
                                                                    : driver + ": " + failure);
  }
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  reason.clear();
  for (const std::string& one : reasons) {
    reason += (reason.empty() ? "" : "; ") + one;
  }
  return false;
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
  SDL_AudioDeviceID device = 0;
  {
    StandardErrorFilter quiet;
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, flags);
  }
  if (device == 0) {
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    device_ = device;
    rate_ = obtained.freq;
    bufferFrames_ = obtained.samples;
    lastPull_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    lastPullHeld_ = false;
    clock_.Restart();
    playing_ = true;
  }
  // It plays at once, silence until frames come: SDL's thread feeds a paused device silence
  // all the same, and a playing one's requests measure its clock before the first sound.
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void SdlAudio::Close() {
  if (device_ == 0) {
    return;
  }
  AwaitClosed();
  {
    // Until it is closed the device plays silence.
    std::lock_guard<std::mutex> hold(lock_);
    queue_.Clear();
  }
  closing_ = std::thread([device = device_] { SDL_CloseAudioDevice(device); });
  device_ = 0;
  playing_ = false;
}

void SdlAudio::AwaitClosed() {
  if (closing_.joinable()) {
    closing_.join();
  }
}

void SdlAudio::Finish() {
  if (device_ != 0 && playing_) {
    const auto fade = static_cast<std::size_t>(rate_ * kEndFadeSeconds);
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.FadeOutEnd(fade);
    }
    const auto end = std::chrono::steady_clock::now() + kLongestPlayOut;
    while (Queued() > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  Close();
  AwaitClosed();
}

void SdlAudio::Fill(void* self, std::uint8_t* stream, int bytes) {
  auto& audio = *static_cast<SdlAudio*>(self);
  const auto now = std::chrono::steady_clock::now();
  const std::size_t frames = static_cast<std::size_t>(bytes) / kBytesPerAudioFrame;
  std::lock_guard<std::mutex> hold(audio.lock_);
  audio.clock_.Asked(std::chrono::duration<double>(now.time_since_epoch()).count(), frames,
                     audio.rate_);
  audio.lastPullHeld_ = audio.queue_.size() > 0;
  audio.queue_.Pull(reinterpret_cast<std::int16_t*>(stream), frames);
  audio.lastPull_ = now;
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
  // A buffer of the device's own silence (taken while nothing was queued) is not counted:
  // what is queued now follows it at once, as on a device that was paused.
  const double inBuffer =
      lastPullHeld_ ? static_cast<double>(bufferFrames_) - sincePull * rate_ : 0.0;
  return queue_.size() + static_cast<std::size_t>(std::max(0.0, std::ceil(inBuffer)));
}

void SdlAudio::FadeOutQueued(std::size_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.FadeOutEnd(frames);
}

std::optional<double> SdlAudio::MeasuredSpeed() {
  std::lock_guard<std::mutex> hold(lock_);
  return clock_.speed();
}

bool SdlAudio::Steady() {
  std::lock_guard<std::mutex> hold(lock_);
  return clock_.steady();
}

void SdlAudio::Queue(const std::int16_t* stereoFrames, std::size_t frameCount) {
  if (rate_ == 0 || frameCount == 0 || failedToReopen_) {
    return;
  }
  if (device_ == 0) {
    AwaitClosed(); // SDL opens and closes devices one at a time
  }
  if (device_ == 0 && !Open(0)) {
    // This sound goes unheard; the next one (after Stop) tries the device again.
    failedToReopen_ = true;
    if (!reportedFailure_) {
      Diagnose(std::string("the audio device could not be opened again (") + SDL_GetError() +
               "); the sound is tried again at the next one");
      reportedFailure_ = true;
    }
    return;
  }
  reportedFailure_ = false;
  std::lock_guard<std::mutex> hold(lock_);
  queue_.Push(stereoFrames, frameCount);
}

} // namespace gh
