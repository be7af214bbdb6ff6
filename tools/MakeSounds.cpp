// Writes the game's six sound files, synthesised here from tones and noise:
// 8-bit unsigned mono RIFF WAVE, each well under 32,768 bytes.
//
//   MakeSounds <directory>
// SPDX-License-Identifier: MIT

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One partial of a timbre: a multiple of the note's frequency, its level, and how much
// faster than the note it dies away (bells lose their upper partials first).
struct Partial {
  double multiple;
  double level;
  double extraDecay = 1.0;
};
using Timbre = std::vector<Partial>;

// A note's loudness over time: a raised-cosine attack, an exponential decay (0 for none)
// and a raised-cosine release at the end of the note.
struct Envelope {
  double attack = 0.005;
  double decay = 0.0; // time constant in seconds
  double release = 0.03;
};

// A mono track at a fixed sample rate, mixed in floating point.
class Track {
public:
  Track(int rate, double seconds)
      : rate_(rate), samples_(static_cast<std::size_t>(std::lround(rate * seconds)), 0.0) {}

  int rate() const { return rate_; }

  // A note from start for length seconds; its pitch glides exponentially to endHz.
  void Note(double start, double length, double hz, double level, const Timbre& timbre,
            const Envelope& envelope, double endHz = 0.0, double vibratoHz = 0.0,
            double vibratoDepth = 0.0) {
    const double targetHz = endHz > 0.0 ? endHz : hz;
    const auto first = static_cast<std::size_t>(std::lround(start * rate_));
    const auto count = static_cast<std::size_t>(std::lround(length * rate_));
    std::vector<double> phases(timbre.size(), 0.0);
    for (std::size_t i = 0; i < count && first + i < samples_.size(); ++i) {
      const double t = static_cast<double>(i) / rate_;
      double frequency = hz * std::pow(targetHz / hz, t / length);
      frequency *= 1.0 + vibratoDepth * std::sin(kTwoPi * vibratoHz * t);
      double value = 0.0;
      for (std::size_t p = 0; p < timbre.size(); ++p) {
        const double partialHz = frequency * timbre[p].multiple;
        if (partialHz >= 0.45 * rate_) {
          continue; // keep clear of the Nyquist limit
        }
        phases[p] += kTwoPi * partialHz / rate_;
        double partialLevel = timbre[p].level;
        if (envelope.decay > 0.0) {
          partialLevel *= std::exp(-t * timbre[p].extraDecay / envelope.decay);
        }
        value += partialLevel * std::sin(phases[p]);
      }
      samples_[first + i] += level * value * Shape(envelope, t, length);
    }
  }

  // Noise through a resonant band-pass whose centre moves from fromHz to toHz.
  void Swish(double start, double length, double fromHz, double toHz, double level,
             const Envelope& envelope) {
    const auto first = static_cast<std::size_t>(std::lround(start * rate_));
    const auto count = static_cast<std::size_t>(std::lround(length * rate_));
    std::uint32_t seed = 0x2545F491u;
    double low = 0.0, band = 0.0;
    for (std::size_t i = 0; i < count && first + i < samples_.size(); ++i) {
      const double t = static_cast<double>(i) / rate_;
      seed = seed * 1664525u + 1013904223u;
      const double noise =
          static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
      const double centre = fromHz * std::pow(toHz / fromHz, t / length);
      const double f = 2.0 * std::sin(std::numbers::pi * centre / rate_);
      constexpr double kDamping = 0.35;
      low += f * band;
      const double high = noise - low - kDamping * band;
      band += f * high;
      samples_[first + i] += level * band * Shape(envelope, t, length);
    }
  }

  // Scales the track so its loudest sample reaches peak, then turns it into 8-bit unsigned
  // samples (128 is silence).
  std::vector<std::uint8_t> ToUnsigned8(double peak) const {
    double loudest = 0.0;
    for (double s : samples_) {
      loudest = std::max(loudest, std::abs(s));
    }
    const double gain = loudest > 0.0 ? peak / loudest : 0.0;
    std::vector<std::uint8_t> bytes(samples_.size());
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const double value = std::round(128.0 + 127.0 * gain * samples_[i]);
      bytes[i] = static_cast<std::uint8_t>(std::clamp(value, 1.0, 255.0));
    }
    return bytes;
  }

private:
  static double Shape(const Envelope& envelope, double t, double length) {
    double shape = 1.0;
    if (t < envelope.attack) {
      shape *= 0.5 - 0.5 * std::cos(std::numbers::pi * t / envelope.attack);
    }
    const double left = length - t;
    if (left < envelope.release) {
      shape *= 0.5 - 0.5 * std::cos(std::numbers::pi * std::max(0.0, left) / envelope.release);
    }
    return shape;
  }

  int rate_;
  std::vector<double> samples_;
};

double Midi(int note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void PutId(std::vector<std::uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(id[i]));
  }
}

// A plain RIFF WAVE file: 16-byte format chunk, no fact chunk, 8-bit unsigned mono.
std::vector<std::uint8_t> WaveFile(int rate, const std::vector<std::uint8_t>& samples) {
  std::vector<std::uint8_t> out;
  PutId(out, "RIFF");
  Put(out, static_cast<std::uint32_t>(36 + samples.size()), 4);
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  Put(out, 16, 4);
  Put(out, 1, 2); // PCM
  Put(out, 1, 2); // mono
  Put(out, static_cast<std::uint32_t>(rate), 4);
  Put(out, static_cast<std::uint32_t>(rate), 4); // one byte a sample
  Put(out, 1, 2);
  Put(out, 8, 2);
  PutId(out, "data");
  Put(out, static_cast<std::uint32_t>(samples.size()), 4);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

const Timbre kBell = {{1.0, 1.0}, {2.0, 0.25, 1.6}, {2.76, 0.35, 2.2}, {5.4, 0.12, 3.5}};
const Timbre kSoftSquare = {{1.0, 1.0}, {2.0, 0.12}, {3.0, 0.28}, {5.0, 0.1}};
const Timbre kBrass = {{1.0, 1.0}, {2.0, 0.55}, {3.0, 0.38}, {4.0, 0.24}, {5.0, 0.14}, {6.0, 0.08}};
const Timbre kFlute = {{1.0, 1.0}, {2.0, 0.18}, {3.0, 0.06}};
const Timbre kPure = {{1.0, 1.0}};

// Sound00: the pickup, two quick bright bell strokes a fifth apart.
Track PickupChime() {
  Track track(25000, 0.45);
  const Envelope strike{0.002, 0.12, 0.05};
  track.Note(0.0, 0.25, Midi(88), 0.8, kBell, strike);  // E6
  track.Note(0.07, 0.38, Midi(95), 0.9, kBell, strike); // B6
  return track;
}

// Sound01: the title, a rising arpeggio that settles on a held chord over a bass.
Track TitleJingle() {
  Track track(12500, 2.0);
  const Envelope pluck{0.008, 0.35, 0.06};
  const int melody[] = {72, 76, 79, 84, 83, 79, 81, 84};
  for (int i = 0; i < 8; ++i) {
    track.Note(0.16 * i, 0.3, Midi(melody[i]), 0.55, kSoftSquare, pluck);
  }
  const Envelope held{0.02, 0.9, 0.35};
  for (int note : {72, 76, 79, 84}) {
    track.Note(1.28, 0.72, Midi(note), 0.32, kSoftSquare, held);
  }
  const Envelope bass{0.01, 0.6, 0.1};
  track.Note(0.0, 0.64, Midi(48), 0.45, kFlute, bass);
  track.Note(0.64, 0.64, Midi(55), 0.45, kFlute, bass);
  track.Note(1.28, 0.72, Midi(48), 0.5, kFlute, held);
  return track;
}

// Sound02: the start of a game, a brass call of three short notes and a long one.
Track StartFanfare() {
  Track track(20000, 1.2);
  const Envelope shortNote{0.015, 0.0, 0.04};
  track.Note(0.0, 0.12, Midi(67), 0.6, kBrass, shortNote);
  track.Note(0.14, 0.12, Midi(67), 0.6, kBrass, shortNote);
  track.Note(0.28, 0.12, Midi(67), 0.6, kBrass, shortNote);
  const Envelope longNote{0.02, 1.2, 0.25};
  track.Note(0.42, 0.78, Midi(72), 0.7, kBrass, longNote, 0.0, 5.5, 0.004);
  track.Note(0.42, 0.78, Midi(76), 0.35, kBrass, longNote, 0.0, 5.5, 0.004);
  track.Note(0.42, 0.78, Midi(79), 0.3, kBrass, longNote, 0.0, 5.5, 0.004);
  return track;
}

// Sound03: the instructions page, a papery swish with a soft blip on top.
Track PageTurnBlip() {
  Track track(12500, 0.16);
  track.Swish(0.0, 0.14, 900.0, 3800.0, 0.9, Envelope{0.02, 0.0, 0.08});
  track.Note(0.03, 0.07, Midi(81), 0.35, kPure, Envelope{0.004, 0.03, 0.03}, Midi(88));
  return track;
}

// Sound04: leaving the game, a falling line of notes that glide down and fade.
Track FallingFarewell() {
  Track track(10000, 1.4);
  const int notes[] = {79, 76, 72, 67};
  for (int i = 0; i < 4; ++i) {
    const double level = 0.7 - 0.1 * i;
    track.Note(0.25 * i, 0.32, Midi(notes[i]), level, kFlute, Envelope{0.01, 0.4, 0.08},
               Midi(notes[i]) * 0.94, 5.0, 0.006);
  }
  track.Note(1.0, 0.4, Midi(60), 0.45, kFlute, Envelope{0.01, 0.3, 0.25}, Midi(60) * 0.9);
  return track;
}

// Sound05: a menu key, a short soft tick.
Track MenuTick() {
  Track track(25000, 0.04);
  track.Note(0.0, 0.04, 2100.0, 1.0, {{1.0, 1.0}, {2.0, 0.2, 2.0}}, Envelope{0.0015, 0.008, 0.01});
  return track;
}

bool Write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeSounds <directory>\n");
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  const std::pair<const char*, Track> sounds[] = {
      {"Sound00.Snd", PickupChime()},     {"Sound01.Snd", TitleJingle()},
      {"Sound02.Snd", StartFanfare()},    {"Sound03.Snd", PageTurnBlip()},
      {"Sound04.Snd", FallingFarewell()}, {"Sound05.Snd", MenuTick()},
  };
  for (const auto& [name, track] : sounds) {
    const auto bytes = WaveFile(track.rate(), track.ToUnsigned8(0.85));
    if (bytes.size() >= 32768) {
      std::fprintf(stderr, "MakeSounds: %s would be %zu bytes, too long to play whole\n", name,
                   bytes.size());
      return 1;
    }
    if (!Write(directory / name, bytes)) {
      std::fprintf(stderr, "MakeSounds: cannot write %s\n", (directory / name).c_str());
      return 1;
    }
  }
  return 0;
}
