// The device feed's pitch and clicks, heard through a real sound server (PulseAudio).
//
// Each case starts a PulseAudio server of its own in a scratch folder (its own HOME and
// XDG_RUNTIME_DIR, a null sink and nothing else), records the sink's monitor with parec and
// has gh_pitch_probe play a 1 kHz sine through SDL's PulseAudio driver and the host's device
// feed. The recording is read back 10 ms at a time: the tone's frequency there, against the
// one the machine's clock says, in cents, from 10 ms after the tone starts to its end; and
// every jump in it that the sine itself cannot make is a click. The null sink does not
// rewind (norewinds=1): one that does renders ahead and takes back, and its monitor then
// records what was taken back as well, as jumps and gaps of its own.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SoundServer.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

constexpr double kRate = 48000.0;
constexpr double kHz = 1000.0;
constexpr double kAmplitude = 0.5 * 32767.0;
constexpr double kWindowSeconds = 0.010;
// The goal: the tone within 9 cents (0.5 %) of its pitch from its first 10 ms on.
constexpr double kMostCents = 9.0;
// A sine of kAmplitude at kHz changes its slope by at most 1.7 % of its amplitude from one
// frame to the next; a step of a tenth of it is a click.
constexpr double kClickJump = 0.25 * kAmplitude;

struct Heard {
  std::vector<double> samples; // the left side
  std::size_t onset = 0;       // the first frame of the tone
  std::size_t end = 0;         // after its last
};

// Plays the probe with these arguments into a server of its own and records the sink.
Heard PlayAndRecord(const std::vector<std::string>& arguments, std::string& report) {
  ScratchDirectory scratch;
  SoundServer server(scratch.path() / "pulse");
  if (!server.ready()) {
    ADD_FAILURE() << "the PulseAudio server did not start";
    return {};
  }
  ProgramStart recorder;
  recorder.executable = "/usr/bin/parec";
  recorder.arguments = {"--raw",        "--device=probe.monitor", "--format=s16le",
                        "--rate=48000", "--channels=2",           "--latency-msec=5"};
  recorder.environment = server.ClientEnvironment();
  recorder.timeoutSeconds = 60;
  ChildProgram recording(recorder);
  // parec connects and starts its stream before the tone comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ProgramStart probe;
  probe.executable = GH_PITCH_PROBE;
  probe.arguments = arguments;
  probe.environment = server.ClientEnvironment();
  probe.environment.emplace_back("SDL_AUDIODRIVER", "pulseaudio");
  probe.timeoutSeconds = 30;
  const ProgramEnd played = RunProgram(probe);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  recording.Stop();
  const ProgramEnd recorded = recording.Finish();
  EXPECT_TRUE(played.exited && played.status == 0) << played.errors;
  report = played.output;
  Heard heard;
  const std::string& bytes = recorded.output;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::int16_t left = 0;
    std::memcpy(&left, bytes.data() + at, sizeof left);
    heard.samples.push_back(left);
  }
  const auto loud = [](double v) { return std::abs(v) > 0.05 * kAmplitude; };
  const auto first = std::find_if(heard.samples.begin(), heard.samples.end(), loud);
  const auto last = std::find_if(heard.samples.rbegin(), heard.samples.rend(), loud);
  if (first == heard.samples.end()) {
    ADD_FAILURE() << "no tone was recorded (" << bytes.size() << " bytes)";
    return {};
  }
  heard.onset = static_cast<std::size_t>(first - heard.samples.begin());
  heard.end = static_cast<std::size_t>(heard.samples.rend() - last);
  return heard;
}

// The tone's frequency over [from, to): rising zero crossings, placed between frames.
// Zero when the stretch is not all tone at its level: every quarter of a period of the sine
// reaches 0.7 of its amplitude, and silence, a fade or a stop in the stretch does not.
double FrequencyAt(const std::vector<double>& s, std::size_t from, std::size_t to) {
  const auto quarter = static_cast<std::size_t>(kRate / kHz / 4.0);
  for (std::size_t at = from; at + quarter <= to; at += quarter) {
    const double peak = std::abs(*std::max_element(
        s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + quarter),
        [](double a, double b) { return std::abs(a) < std::abs(b); }));
    if (peak < 0.6 * kAmplitude) {
      return 0.0;
    }
  }
  std::vector<double> crossings;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0.0 && s[i] >= 0.0) {
      crossings.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    }
  }
  if (crossings.size() < 3) {
    return 0.0;
  }
  return kRate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

struct Verdict {
  double flattest = 0.0; // cents
  double sharpest = 0.0;
  double worstAt = 0.0;         // seconds after the onset
  std::vector<double> clicksAt; // seconds after the onset
  std::string Describe() const {
    std::ostringstream text;
    text << "pitch from " << flattest << " to " << sharpest << " cents (worst at " << worstAt
         << " s); clicks at";
    for (double at : clicksAt) {
      text << " " << at;
    }
    return text.str();
  }
};

// The pitch against `expectedHz`, and the clicks but for a stall's own stop and start.
Verdict Judge(const Heard& heard, double expectedHz, bool stalls) {
  Verdict v;
  const auto window = static_cast<std::size_t>(kWindowSeconds * kRate);
  const std::size_t from = heard.onset + window;
  for (std::size_t at = from; at + window <= heard.end; at += window / 2) {
    const double hz = FrequencyAt(heard.samples, at, at + window);
    if (hz == 0.0) {
      continue;
    }
    const double cents = 1200.0 * std::log2(hz / expectedHz);
    if (cents < v.flattest || cents > v.sharpest) {
      v.worstAt = static_cast<double>(at - heard.onset) / kRate;
    }
    v.flattest = std::min(v.flattest, cents);
    v.sharpest = std::max(v.sharpest, cents);
  }
  // A stall: the server plays what it has of the stream and stops there, at whatever level
  // (it keeps back the frames short of a whole block of its own), and when the program goes
  // on it plays those first: the stop and the start of that silence are the server's.
  std::size_t stopped = 0, resumed = 0;
  if (stalls) {
    std::size_t quiet = 0;
    for (std::size_t i = heard.onset; i < heard.end && resumed == 0; ++i) {
      if (std::abs(heard.samples[i]) < 2.0) {
        ++quiet;
      } else {
        if (quiet >= static_cast<std::size_t>(0.1 * kRate)) {
          stopped = i - quiet;
          resumed = i;
        }
        quiet = 0;
      }
    }
    EXPECT_NE(resumed, 0u) << "the stall was not heard";
  }
  const auto servers = [&](std::size_t i) {
    return resumed != 0 &&
           ((i + 2 >= stopped && i <= stopped + 2) || (i >= resumed && i <= resumed + 2));
  };
  const std::vector<double>& s = heard.samples;
  for (std::size_t i = heard.onset + 2; i < heard.end + 2 && i < s.size(); ++i) {
    const double bend = s[i] - 2.0 * s[i - 1] + s[i - 2];
    if (std::abs(bend) > kClickJump && !servers(i)) {
      const double at = static_cast<double>(i - heard.onset) / kRate;
      if (v.clicksAt.empty() || at - v.clicksAt.back() > 0.005) {
        v.clicksAt.push_back(at);
      }
    }
  }
  return v;
}

// Whether the server ran dry in the middle of the tone other than in a stall of the probe's:
// a stretch of exact silence (the feed's own frames are never that still within a tone, but
// for the silence it puts before the frames that come after a stall). It does when the
// probe's threads wait for a core for longer than the device's buffer lasts.
bool Starved(const Heard& heard, bool stalls) {
  constexpr std::size_t kStill = 32;
  const auto stall = static_cast<std::size_t>(0.1 * kRate);
  const auto afterStall = static_cast<std::size_t>(0.06 * kRate);
  std::size_t quiet = 0;
  std::size_t stallEnded = 0;
  for (std::size_t i = heard.onset; i < heard.end; ++i) {
    if (heard.samples[i] == 0.0) {
      ++quiet;
      continue;
    }
    if (stalls && quiet >= stall) {
      stallEnded = i;
    } else if (quiet >= kStill && !(stallEnded != 0 && i - quiet < stallEnded + afterStall)) {
      return true;
    }
    quiet = 0;
  }
  return false;
}

struct PitchCase {
  const char* name;
  std::vector<std::string> arguments;
  double clock; // the probe's clock over the system's
  bool stalls;
};

TEST(SoundServerPitch, ATonePlaysInTuneAndWithoutClicksThroughPulseAudio) {
  if (!std::filesystem::exists("/usr/bin/pulseaudio") ||
      !std::filesystem::exists("/usr/bin/parec")) {
    GTEST_SKIP() << "needs pulseaudio and parec (pulseaudio-utils)";
  }
  const std::vector<PitchCase> cases = {
      // The server holds the stream back for most of a second after it opens.
      {"the first sound, 50 ms after the device opens",
       {"--wait", "0.05", "--tone", "1.2"},
       1.0,
       false},
      {"a stall of 300 ms in the middle",
       {"--wait", "0.05", "--tone", "1.5", "--stall-at", "0.6", "--stall-ms", "300"},
       1.0,
       true},
      // The device open for a while before the sound, as it is from the program's start.
      {"a device 2 % fast", {"--clock", "0.98", "--wait", "1.5", "--tone", "1.0"}, 0.98, false},
      {"a device 2 % slow", {"--clock", "1.02", "--wait", "1.5", "--tone", "1.0"}, 1.02, false},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A run in which the server ran dry for want of a core says nothing of the feed: it is
    // played again, twice at most.
    std::string report;
    Heard heard;
    for (int run = 0; run < 3; ++run) {
      heard = PlayAndRecord(c.arguments, report);
      if (heard.samples.empty() || !Starved(heard, c.stalls)) {
        break;
      }
      std::printf("%s: the server ran dry in run %d, for want of a core\n", c.name, run + 1);
    }
    if (heard.samples.empty()) {
      continue;
    }
    const Verdict v = Judge(heard, kHz * c.clock, c.stalls);
    std::printf("%s: %s; %s", c.name, v.Describe().c_str(), report.c_str());
    EXPECT_GE(v.flattest, -kMostCents) << v.Describe();
    EXPECT_LE(v.sharpest, kMostCents) << v.Describe();
    EXPECT_TRUE(v.clicksAt.empty()) << v.Describe();
  }
}

} // namespace
} // namespace gh::test
