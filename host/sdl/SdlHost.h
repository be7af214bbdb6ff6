// The desktop host: an SDL2 window with the emulated display, keyboard, audio and clock.
// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/AudioFollower.h"
#include "host/Host.h"
#include "host/sdl/SdlHostOptions.h"

struct SDL_Window;

namespace gh {

class WindowDrawing;

// The host for a desktop: an SDL2 window showing the emulated display, the keyboard, an
// audio device and the process's clock, environment and standard output.
// The frame is drawn on the window's own surface (no accelerated renderer), which keeps the
// program small and cheap with or without a GPU.
class SdlHost : public FollowingHost {
public:
  static constexpr std::string_view kNoSoundMessage = "no sound device: playing silent";

  // Opens the window and, when there is one, the audio device. Returns null with a
  // one-line reason (cause and how to run without it) when no display can be opened.
  // A missing audio device is not a failure: it is reported once on standard error, the
  // window says kNoSoundMessage at the start (unless the options say otherwise), and the host
  // runs silent.
  static std::unique_ptr<SdlHost> Open(std::string& failure, const SdlHostOptions& options = {});

  // The window as it is now (fullscreen or not, its size out of fullscreen).
  SdlWindowState windowState() const;

  // A message that stays on the line over the picture (and in the title bar) while nothing
  // else is said there; empty for none.
  void SetStatus(std::string text);
  // The last word before the window closes: `text` on the message line over the last frame
  // (whose pixels must still be readable) for `seconds`, or until a key, a controller's
  // button or closing the window ends it sooner.
  void ShowLastWord(std::string text, double seconds);
  // A message said over the picture for `seconds` as soon as the window looks at it again; may
  // be called from any thread (the scoreboard's), and never waits on the window.
  void Tell(std::string text, double seconds);

  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  void Present(const FrameView& frame) override;
  void PumpEvents(HostInput& input) override;
  double MonotonicSeconds() override;
  void Sleep(double seconds) override;
  bool WaitForEvent(double seconds) override;
  WallTime LocalTime() override;

  // --- the audio device ---
  int AudioRate() override;
  std::size_t QueuedAudioFrames() override;
  void QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override;
  void StopAudio() override;
  void FadeOutQueuedAudio(std::size_t frames) override;
  std::optional<double> MeasuredAudioSpeed() override;
  bool MeasuresAudioSpeed() override { return true; }
  bool AudioSteady() override;

  std::optional<std::string> Environment(const std::string& name) override;
  bool ConsoleIsTerminal() override;
  void EchoConsoleOutput(std::string_view utf8) override;
  void WriteStandardOutput(std::string_view bytes) override;
  void WriteStandardError(std::string_view bytes) override;
  // The note goes in the picture's bottom-left corner, over it on the window alone.
  void ShowNote(std::string_view utf8) override;

private:
  // The tests' look at the window (tests/sdlhost/SdlHostProbe.h).
  friend struct SdlHostProbe;
  struct State;
  explicit SdlHost(std::unique_ptr<State> state);
  SDL_Window* window() const;
  const WindowDrawing& drawing() const;

  std::unique_ptr<State> state_;
};

} // namespace gh
