// The host for a web page: canvas, keyboard, touch, Web Audio and an in-memory game folder.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/AudioFollower.h"
#include "host/Host.h"
#include "host/web/WebScreenText.h"

namespace gh {

// The host for a web page: the page's canvas, keyboard and touch screen, Web Audio, the
// page address's parameters as the environment, and the game folder in the page's
// in-memory file system, with the best score kept in the browser's storage.
// The program's waits give the page its turn (the browser runs while the program sleeps),
// so it keeps its pace and the page never freezes. A wait for an event is one timer, ended
// early by a key, a touch, a gamepad button or the page's pause. While the page is paused
// (hidden, in the background, or by the Pause key) every wait lasts until it goes on, and
// the clock stands still.
class WebHost : public FollowingHost {
public:
  // The folder of the game's files in the page's file system; the program runs in it.
  static constexpr const char* kGameFolder = "/game";

  // Attaches to the page and enters the game folder, with the stored best score put back.
  WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Waits for the player, while the page goes on: the first time for the start screen's
  // click or key (which also starts the sound), afterwards for the end screen's
  // "Play again" button. The last screen stays on the canvas meanwhile.
  void WaitForPlayer();

  // --- Replays ---
  // The last game's replay, at path in the page's files, for "Download replay" under the name.
  void OfferReplay(const std::string& path, const std::string& downloadName);
  // The replay the player chose or dropped on the page to watch (its path in the page's
  // files), once; none when there is none.
  std::optional<std::string> TakeReplayToWatch();
  // What watching it came to: the recorded and replayed results side by side.
  void ShowReplayWatched(const std::string& comparison, bool agree);

  // The font the screen's text is drawn in, for the page's screen reader region, which asks
  // for the text now and then once the picture has changed; only the text rows whose pixels
  // changed since are read again from the picture shown.
  void SetScreenText(const TextFont& font) { screenTextReader_.emplace(font); }
  // The screen's text now (for the page; empty without a reader).
  const std::string& ScreenText();
  // The host the page's calls reach.
  static WebHost* Current() { return current_; }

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

  std::optional<std::string> Environment(const std::string& name) override;
  bool ConsoleIsTerminal() override;
  void WriteStandardOutput(std::string_view bytes) override;

  void SetTextEntry(bool active) override;
  void EchoConsoleOutput(std::string_view utf8) override;

private:
  // Passes complete lines of console output to the browser's console.
  void Log(std::string_view utf8);
  // After a wait: the time the page stood paused, which the clock leaves out.
  void TakePausedTime();

  bool started_ = false;
  double start_ = 0.0;
  double pausedSeconds_ = 0.0; // the page's paused time, as of the last wait
  // The last frame shown: its colour indexes and palette, and as the canvas takes it.
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  std::vector<std::uint8_t> indexes_;
  std::array<std::uint32_t, 256> colours_{};
  std::vector<std::uint32_t> rgba_;
  std::string pendingLine_; // UTF-8 text of an unfinished console line
  std::optional<ScreenTextReader> screenTextReader_;
  std::vector<std::string> screenRows_;
  std::vector<bool> screenRowsChanged_;
  std::string screenText_;
  static inline WebHost* current_ = nullptr;
};

} // namespace gh
