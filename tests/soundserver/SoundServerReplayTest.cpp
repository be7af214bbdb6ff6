// A replay's sound, heard through a real sound server (PulseAudio), against its export.
//
// The whole-game replay is exported to a .wav (the card's mixed output, 48 kHz stereo) and
// played with --play in a real window (Xvfb with openbox) into a PulseAudio server of the
// test's own, whose null sink's monitor parec records. The recording is matched against the
// .wav by cross-correlation, first as a whole and then 2 s of the .wav at a time near that
// offset: each stretch that sounds must be found in the recording (it is the .wav's sound,
// not silence or another), and at the same offset within 20 ms over the whole game (the
// sound keeps in step with the game, neither drifting nor skipping).
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunningGame.h"
#include "SoundServer.h"
#include "XSession.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Both sides are matched at a quarter of the card's rate, the two channels summed.
constexpr int kRate = 48000;
constexpr int kStep = 4;
constexpr double kMatchRate = static_cast<double>(kRate) / kStep;
constexpr double kWindowSeconds = 2.0;
// How far from the whole game's offset a window's own is looked for.
constexpr double kSearchSeconds = 0.25;
constexpr double kMostDrift = 0.020;
constexpr double kMostlyCorrelated = 0.95;
constexpr double kLeastCorrelation = 0.6;
// A window of the .wav quieter than this (root mean square) says nothing of an offset.
constexpr double kSounding = 200.0;

using Signal = std::vector<double>;

// Interleaved 16-bit stereo frames, summed to one channel at the matching rate.
Signal Mixed(const char* bytes, std::size_t size) {
  Signal mixed;
  const std::size_t frames = size / 4;
  mixed.reserve(frames / kStep);
  for (std::size_t frame = 0; frame + kStep <= frames; frame += kStep) {
    double sum = 0.0;
    for (std::size_t i = frame; i < frame + kStep; ++i) {
      std::int16_t sides[2];
      std::memcpy(sides, bytes + 4 * i, sizeof sides);
      sum += sides[0] + sides[1];
    }
    mixed.push_back(sum / kStep);
  }
  return mixed;
}

// The frames of a .wav that must be 48 kHz stereo 16-bit PCM; none otherwise.
std::optional<Signal> WavFrames(const std::string& file) {
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
    return std::nullopt;
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    const std::string id = file.substr(at, 4);
    if (id == "fmt " && size >= 16) {
      std::uint16_t tag = 0, channels = 0, bits = 0;
      std::uint32_t rate = 0;
      std::memcpy(&tag, file.data() + at + 8, 2);
      std::memcpy(&channels, file.data() + at + 10, 2);
      std::memcpy(&rate, file.data() + at + 12, 4);
      std::memcpy(&bits, file.data() + at + 22, 2);
      format = tag == 1 && channels == 2 && rate == kRate && bits == 16;
    } else if (id == "data" && format) {
      return Mixed(file.data() + at + 8, std::min<std::size_t>(size, file.size() - at - 8));
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

void Fft(std::vector<std::complex<double>>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(a[i], a[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = 2 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1 : -1);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += length) {
      std::complex<double> w(1.0);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
        w *= unit;
      }
    }
  }
  if (inverse) {
    for (auto& value : a) {
      value /= static_cast<double>(n);
    }
  }
}

struct Match {
  std::size_t lag = 0;     // where x starts in y
  double correlation = 0.; // normalised: 1 for the same sound at any level
};

// Where x (no longer than y) lies in y: the lag of the highest normalised correlation.
Match BestMatch(const Signal& x, const Signal& y) {
  std::size_t n = 1;
  while (n < x.size() + y.size()) {
    n <<= 1;
  }
  std::vector<std::complex<double>> fx(n), fy(n);
  std::copy(x.begin(), x.end(), fx.begin());
  std::copy(y.begin(), y.end(), fy.begin());
  Fft(fx, false);
  Fft(fy, false);
  for (std::size_t i = 0; i < n; ++i) {
    fy[i] *= std::conj(fx[i]);
  }
  Fft(fy, true);
  double xx = 0.0;
  for (double v : x) {
    xx += v * v;
  }
  std::vector<double> energy(y.size() + 1, 0.0); // of y before each frame
  for (std::size_t i = 0; i < y.size(); ++i) {
    energy[i + 1] = energy[i] + y[i] * y[i];
  }
  Match best;
  for (std::size_t k = 0; k + x.size() <= y.size(); ++k) {
    const double yy = energy[k + x.size()] - energy[k];
    if (xx <= 0.0 || yy <= 1e-9 * xx) {
      continue;
    }
    const double correlation = fy[k].real() / std::sqrt(xx * yy);
    if (correlation > best.correlation) {
      best = {k, correlation};
    }
  }
  return best;
}

Signal Part(const Signal& s, std::size_t from, std::size_t to) {
  to = std::min(to, s.size());
  return from < to ? Signal(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to))
                   : Signal{};
}

double Rms(const Signal& s) {
  double sum = 0.0;
  for (double v : s) {
    sum += v * v;
  }
  return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(SoundServerReplay, PlayPlaysTheExportsSoundInStepOverTheWholeGame) {
  if (GH_SANITIZED) {
    // A sanitized program is several times slower than the one players run, too slow for its
    // sound to be held to 20 ms; the normal build runs this.
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  if (!fs::exists("/usr/bin/pulseaudio") || !fs::exists("/usr/bin/parec")) {
    GTEST_SKIP() << "needs pulseaudio and parec (pulseaudio-utils)";
  }
  const fs::path replay = fs::path(GH_SOURCE_DIR) / "tests/data/replays/whole-game.ghreplay";
  ScratchDirectory scratch(fs::temp_directory_path(), ScratchDirectory::Enter::No);
  ProgramStart exporting;
  exporting.arguments = {"--game-dir", GH_GAME_DIR, "--export", replay.string(),
                         (scratch.path() / "game.wav").string()};
  exporting.timeoutSeconds = 60;
  const ProgramEnd exported = RunProgram(exporting);
  ASSERT_EQ(exported.status, 0) << exported.errors;
  const auto wav = WavFrames(ReadBytes(scratch.path() / "game.wav"));
  ASSERT_TRUE(wav) << "the export is no 48 kHz stereo 16-bit .wav";
  const double seconds = static_cast<double>(wav->size()) / kMatchRate;

  SoundServer server(scratch.path() / "pulse");
  ASSERT_TRUE(server.ready()) << "the PulseAudio server did not start";
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  ProgramStart recorder;
  recorder.executable = "/usr/bin/parec";
  recorder.arguments = {"--raw",        "--device=probe.monitor", "--format=s16le",
                        "--rate=48000", "--channels=2",           "--latency-msec=20"};
  recorder.environment = server.ClientEnvironment();
  recorder.timeoutSeconds = seconds + 90;
  ChildProgram recording(recorder);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RunningGame::Setup setup;
  setup.environment = {{"SDL_AUDIODRIVER", "pulseaudio"}};
  for (const auto& [name, value] : server.ClientEnvironment()) {
    if (name.rfind("PULSE_", 0) == 0) {
      setup.environment.emplace_back(name, value);
    }
  }
  {
    RunningGame game(session, {"--play", replay.string()}, setup);
    ASSERT_TRUE(game.ready());
    // At its own pace, with the couple of seconds the window says it played as recorded.
    EXPECT_TRUE(WaitFor(seconds + 20.0, [&] { return !game.running(); }))
        << "the replay did not end in its time";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  recording.Stop();
  const ProgramEnd recorded = recording.Finish();
  const Signal heard = Mixed(recorded.output.data(), recorded.output.size());
  ASSERT_GE(heard.size(), wav->size()) << "the recording is shorter than the game";

  // The whole game's offset, to look for each window's near: the sounds are each heard
  // whole, but each a few milliseconds this side or that of where the export has it, so
  // that the .wav as a whole matches the recording only in part.
  const Match whole = BestMatch(*wav, heard);
  std::printf("the whole game: %.3f s into the recording, correlation %.3f\n",
              static_cast<double>(whole.lag) / kMatchRate, whole.correlation);

  const auto window = static_cast<std::size_t>(kWindowSeconds * kMatchRate);
  const auto search = static_cast<std::size_t>(kSearchSeconds * kMatchRate);
  std::vector<double> offsets, correlations;
  std::ostringstream found;
  for (std::size_t at = 0; at + window <= wav->size(); at += window) {
    const Signal part = Part(*wav, at, at + window);
    if (Rms(part) < kSounding) {
      continue;
    }
    const std::size_t from = at + whole.lag >= search ? at + whole.lag - search : 0;
    const Match m = BestMatch(part, Part(heard, from, at + whole.lag + window + search));
    offsets.push_back((static_cast<double>(from + m.lag) - static_cast<double>(at)) / kMatchRate);
    correlations.push_back(m.correlation);
    found << " " << static_cast<double>(at) / kMatchRate << " s: " << offsets.back() << " s ("
          << m.correlation << ");";
  }
  std::printf("each 2 s of the game, its offset (correlation):%s\n", found.str().c_str());
  // The game sounds from its first pickups to its end: most of its windows say where it is.
  ASSERT_GE(static_cast<double>(offsets.size()) * kWindowSeconds, seconds / 2) << found.str();
  // Most windows are the export's frames exactly; one where two sounds overlap, each
  // placed a little apart from the other, less so, but never unlike it.
  EXPECT_GE(Median(correlations), kMostlyCorrelated) << found.str();
  EXPECT_GE(*std::min_element(correlations.begin(), correlations.end()), kLeastCorrelation)
      << "some sound of the game's was not heard:" << found.str();
  const double offset = Median(offsets);
  for (double each : offsets) {
    EXPECT_LE(std::abs(each - offset), kMostDrift)
        << "the sound went out of step with the game:" << found.str();
  }
}

} // namespace
} // namespace gh::test
