#include "host/web/WebHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <emscripten.h>
#include <unistd.h>

#include "host/SystemTime.h"
#include "host/web/WebKeys.h"

// The page's side, in WebHost.js.
extern "C" {
void gh_web_attach(const char* gameFolder);
void gh_web_wait_for_player(int first);
void gh_web_present(const std::uint32_t* rgba, int width, int height);
int gh_web_next_event(char* key, int keySize, char* code, int codeSize, int* value);
int gh_web_audio_rate();
int gh_web_audio_queued();
void gh_web_audio_queue(const std::int16_t* stereoFrames, int frameCount);
char* gh_web_environment(const char* name);
void gh_web_set_text_entry(int active);
void gh_web_log(const char* utf8Line);
}

namespace gh {
namespace {

// What gh_web_next_event hands over.
enum PageEvent : int {
  kNoEvent = 0,
  kKeyDown = 1,   // key and code as KeyboardEvent has them, value 1 with Ctrl held
  kTypedText = 2, // value: a code point typed into the text field
  kScanCode = 3,  // value: a PC scan code (a swipe, a tap, or the text field's Enter)
};

constexpr double kRefreshRate = 60.0;
constexpr int kKeyTextSize = 64;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

WebHost::WebHost() : start_(SteadySeconds()) {
  gh_web_attach(kGameFolder);
  ::chdir(kGameFolder);
}

void WebHost::WaitForPlayer() {
  if (!pendingLine_.empty()) {
    gh_web_log(pendingLine_.c_str());
    pendingLine_.clear();
  }
  gh_web_wait_for_player(started_ ? 0 : 1);
  started_ = true;
}

void WebHost::Present(const FrameView& frame) {
  const auto count = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const Rgb& c = (*frame.palette)[i];
    // The canvas's bytes are red, green, blue, alpha in memory order.
    colours[i] = c.r | (c.g << 8) | (c.b << 16) | 0xFF000000u;
  }
  rgba_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    rgba_[i] = colours[frame.pixels[i]];
  }
  gh_web_present(rgba_.data(), frame.width, frame.height);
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
  return SteadySeconds() - start_;
}

void WebHost::Sleep(double seconds) {
  // Even a wait of nothing gives the page its turn: its events arrive only then.
  const double milliseconds = std::ceil(std::max(0.0, seconds) * 1000.0);
  emscripten_sleep(static_cast<unsigned>(milliseconds));
}

WallTime WebHost::LocalTime() {
  return SystemLocalTime();
}

double WebHost::RefreshRate() {
  return kRefreshRate;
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
