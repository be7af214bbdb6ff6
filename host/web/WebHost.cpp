// The web host's C++ side: frames, events, waits, audio and replays through WebHost.js's calls.
// SPDX-License-Identifier: MIT
#include "host/web/WebHost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <emscripten.h>
#include <unistd.h>

#include "host/SystemTime.h"
#include "host/Volume.h"
#include "host/WindowKeyTable.h"
#include "host/web/WebKeys.h"

// The page's side, in WebHost.js.
extern "C" {
void gh_web_attach(const char* gameFolder);
void gh_web_wait_for_player(int first);
void gh_web_present(const std::uint32_t* rgba, int width, int height, int top, int rows);
int gh_web_next_event(char* key, int keySize, char* code, int codeSize, int* value);
int gh_web_events_waiting();
int gh_web_wait(int milliseconds, int wakeOnEvent); // a PageWait

double gh_web_paused_seconds();
int gh_web_audio_rate();
int gh_web_audio_queued();
void gh_web_audio_queue(const std::int16_t* stereoFrames, int frameCount);
void gh_web_audio_stop();
char* gh_web_environment(const char* name);
void gh_web_set_text_entry(int active);
void gh_web_log(const char* utf8Line);
void gh_web_offer_replay(const char* path, const char* downloadName);
int gh_web_replay_to_watch(char* path, int pathSize);
void gh_web_replay_watched(const char* comparison, int agree);
void gh_web_window_keys(const char* table);

// The page asks these while the program waits; none of them waits.
EMSCRIPTEN_KEEPALIVE double gh_web_volume_gain(int percent) {
  return gh::VolumeGain(percent);
}
EMSCRIPTEN_KEEPALIVE double gh_web_volume_decibels(int percent) {
  return gh::VolumeDecibels(percent);
}
EMSCRIPTEN_KEEPALIVE int gh_web_volume_stepped(int percent, int steps) {
  return gh::VolumeStepped(percent, steps);
}
EMSCRIPTEN_KEEPALIVE const char* gh_web_screen_text() {
  gh::WebHost* host = gh::WebHost::Current();
  return host ? host->ScreenText().c_str() : "";
}
}

namespace gh {
namespace {

// What gh_web_next_event hands over.
enum PageEvent : int {
  kNoEvent = 0,
  kKeyDown = 1,   // key and code as KeyboardEvent has them, value 1 with Ctrl held
  kTypedText = 2, // value: a code point typed into the text field
  kScanCode = 3,  // value: a PC scan code (a swipe, a tap, or the text field's Enter)
  kQuit = 4,      // the player asked for a replay to watch: the running program ends
};

// What gh_web_wait hands back, bit by bit.
enum PageWait : int {
  kEventsWaiting = 1,
  kPauseEnded = 2, // the page has been paused since the last wait
};

constexpr int kKeyTextSize = 64;

// The page's steady clock (performance.now()), read without a detour through the C library.
double SteadySeconds() {
  return emscripten_get_now() / 1000.0;
}

// Whole milliseconds, rounded up, so that a wait never ends before its time.
int Milliseconds(double seconds) {
  return static_cast<int>(std::ceil(std::clamp(seconds, 0.0, 1.0e6) * 1000.0));
}

// The window keys' table as the page takes it: "code=action" pairs, space-separated, each
// action by its number in WindowKey.
std::string WindowKeysForPage() {
  std::string table;
  for (const WindowKeyBinding& binding : kWindowKeys) {
    if (!binding.webCode.empty()) {
      table +=
          std::string(binding.webCode) + "=" + std::to_string(static_cast<int>(binding.key)) + " ";
    }
  }
  return table;
}

} // namespace

WebHost::WebHost() : start_(SteadySeconds()) {
  current_ = this;
  gh_web_window_keys(WindowKeysForPage().c_str());
  gh_web_attach(kGameFolder);
  ::chdir(kGameFolder);
}

void WebHost::WaitForPlayer() {
  if (!pendingLine_.empty()) {
    gh_web_log(pendingLine_.c_str());
    pendingLine_.clear();
  }
  gh_web_wait_for_player(started_ ? 0 : 1);
  TakePausedTime();
  started_ = true;
}

const std::string& WebHost::ScreenText() {
  screenText_.clear();
  if (!screenTextReader_) {
    return screenText_;
  }
  for (std::size_t row = 0; row < screenRows_.size(); ++row) {
    if (screenRowsChanged_[row]) {
      screenRows_[row] =
          screenTextReader_->Row(indexes_.data(), shownWidth_, shownHeight_, static_cast<int>(row));
      screenRowsChanged_[row] = false;
    }
    screenText_ += screenRows_[row];
    screenText_ += '\n';
  }
  // A screen of no text at all (a picture) is none.
  if (screenText_.find_first_not_of('\n') == std::string::npos) {
    screenText_.clear();
  }
  return screenText_;
}

void WebHost::OfferReplay(const std::string& path, const std::string& downloadName) {
  gh_web_offer_replay(path.c_str(), downloadName.c_str());
}

std::optional<std::string> WebHost::TakeReplayToWatch() {
  char path[256];
  if (gh_web_replay_to_watch(path, sizeof path) == 0) {
    return std::nullopt;
  }
  return std::string(path);
}

void WebHost::ShowReplayWatched(const std::string& comparison, bool agree) {
  gh_web_replay_watched(comparison.c_str(), agree ? 1 : 0);
}

void WebHost::Present(const FrameView& frame) {
  const auto width = static_cast<std::size_t>(frame.width);
  const auto height = static_cast<std::size_t>(frame.height);
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const Rgb& c = (*frame.palette)[i];
    // The canvas's bytes are red, green, blue, alpha in memory order.
    colours[i] = c.r | (c.g << 8) | (c.b << 16) | 0xFF000000u;
  }
  // Only the rows that differ from the frame shown before are coloured and drawn again.
  const bool whole =
      frame.width != shownWidth_ || frame.height != shownHeight_ || colours != colours_;
  shownWidth_ = frame.width;
  shownHeight_ = frame.height;
  colours_ = colours;
  indexes_.resize(width * height);
  rgba_.resize(width * height);
  int first = -1, last = -1;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = frame.pixels + y * width;
    std::uint8_t* shown = indexes_.data() + y * width;
    if (!whole && std::memcmp(row, shown, width) == 0) {
      continue;
    }
    std::memcpy(shown, row, width);
    std::uint32_t* out = rgba_.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      out[x] = colours[row[x]];
    }
    first = first < 0 ? static_cast<int>(y) : first;
    last = static_cast<int>(y);
  }
  if (first >= 0) {
    gh_web_present(rgba_.data(), frame.width, frame.height, first, last - first + 1);
    // The text rows these pixel rows lie in: all of them for a new picture.
    const auto rows = static_cast<std::size_t>(frame.height / ScreenTextReader::kCellHeight);
    if (whole || screenRows_.size() != rows) {
      screenRows_.assign(rows, std::string());
      screenRowsChanged_.assign(rows, true);
    }
    for (int row = first / ScreenTextReader::kCellHeight;
         row <= last / ScreenTextReader::kCellHeight && row < static_cast<int>(rows); ++row) {
      screenRowsChanged_[static_cast<std::size_t>(row)] = true;
    }
  }
}

void WebHost::PumpEvents(HostInput& input) {
  char key[kKeyTextSize];
  char code[kKeyTextSize];
  int value = 0;
  for (;;) {
    const int event = gh_web_next_event(key, sizeof key, code, sizeof code, &value);
    if (event == kNoEvent) {
      return;
    }
    if (event == kTypedText) {
      input.OnText(static_cast<char32_t>(value));
    } else if (event == kScanCode) {
      input.OnKey(static_cast<std::uint8_t>(value));
    } else if (event == kQuit) {
      input.OnQuit();
    } else if (event == kKeyDown) {
      const WebKeyAction action = WebKeyActionFor(key, code, value != 0);
      switch (action.kind) {
      case WebKeyAction::Kind::Text: input.OnText(action.codePoint); break;
      case WebKeyAction::Kind::Key: input.OnKey(action.scanCode); break;
      case WebKeyAction::Kind::CtrlC: input.OnBreak(true); break;
      case WebKeyAction::Kind::CtrlBreak: input.OnBreak(false); break;
      case WebKeyAction::Kind::None: break;
      }
    }
  }
}

double WebHost::MonotonicSeconds() {
  return SteadySeconds() - start_ - pausedSeconds_;
}

void WebHost::Sleep(double seconds) {
  // Even a wait of nothing gives the page its turn: its events arrive only then.
  if ((gh_web_wait(Milliseconds(seconds), 0) & kPauseEnded) != 0) {
    TakePausedTime();
  }
}

bool WebHost::WaitForEvent(double seconds) {
  // The page's events arrive only while the program waits, so the queue is all there is
  // to look at; a wait of nothing costs no turn of the page.
  if (gh_web_events_waiting() != 0) {
    return true;
  }
  if (seconds <= 0.0) {
    return false;
  }
  const int woken = gh_web_wait(Milliseconds(seconds), 1);
  if ((woken & kPauseEnded) != 0) {
    TakePausedTime();
  }
  return (woken & kEventsWaiting) != 0;
}

void WebHost::TakePausedTime() {
  pausedSeconds_ = gh_web_paused_seconds();
}

WallTime WebHost::LocalTime() {
  return SystemLocalTime();
}

int WebHost::AudioRate() {
  return gh_web_audio_rate();
}

std::size_t WebHost::QueuedAudioFrames() {
  return static_cast<std::size_t>(gh_web_audio_queued());
}

void WebHost::QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) {
  if (frameCount > 0) {
    gh_web_audio_queue(stereoFrames, static_cast<int>(frameCount));
  }
}

void WebHost::StopAudio() {
  gh_web_audio_stop();
}

std::optional<std::string> WebHost::Environment(const std::string& name) {
  char* value = gh_web_environment(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  std::string text(value);
  std::free(value);
  return text;
}

bool WebHost::ConsoleIsTerminal() {
  // The page is the program's console: reports are drawn on the canvas and wait for a key.
  return true;
}

void WebHost::WriteStandardOutput(std::string_view bytes) {
  Log(bytes); // only ever plain text: the page is a console, so reports are drawn
}

void WebHost::SetTextEntry(bool active) {
  gh_web_set_text_entry(active ? 1 : 0);
}

void WebHost::EchoConsoleOutput(std::string_view utf8) {
  Log(utf8);
}

void WebHost::Log(std::string_view utf8) {
  for (char byte : utf8) {
    if (byte == '\n') {
      if (!pendingLine_.empty()) {
        gh_web_log(pendingLine_.c_str());
      }
      pendingLine_.clear();
    } else if (byte != '\r') {
      pendingLine_ += byte;
    }
  }
}

} // namespace gh
