// --export's files read back and held to the in-process run of the same replay: the WAV is
// the sound card's stream sample for sample, the videos decode to the game's pictures at
// their moments with its sound, the GIF ends on the run's last frame, and what cannot be
// exported leaves no file.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExportReference.h"
#include "MediaReader.h"
#include "host/Host.h"
#include "host/headless/HeadlessHost.h"
#include "replay/GameFiles.h"
#include "replay/OutputTracker.h"
#include "replay/Replay.h"
#include "replay/ReplayFolder.h"
#include "replay/VerifyReplay.h"
#include "replay/export/ExportRequest.h"
#include "replay/export/Exporter.h"
#include "replay/export/SoundTrack.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"
#include "support/ScratchMount.h"
#include "support/ScreenReader.h"

namespace {

namespace fs = std::filesystem;
using gh::test::GameReference;

// The test programs live apart from the program, so the media module is named to them.
[[maybe_unused]] const bool kModuleNamed =
    setenv("GLIMMERHUNTER_MEDIA_MODULE", GH_MEDIA_MODULE, 0) == 0;

const fs::path kGoldenFolder = fs::path(GH_SOURCE_DIR) / "tests/data/replays";
const gh::ReplayFolders kGameFiles{GH_GAME_DIR, {}};

gh::Replay Golden(const std::string& name) {
  gh::Replay replay;
  std::string failure;
  EXPECT_TRUE(gh::ReadReplayFile(kGoldenFolder / name, replay, failure)) << failure;
  return replay;
}

struct Clip {
  std::optional<double> startAt, stopAt, last;
  int scale = 1;
};

gh::ExportRequest Asked(const fs::path& output, const Clip& clip = {}) {
  gh::ExportRequest request;
  request.output = output;
  request.startAt = clip.startAt.value_or(0.0);
  request.stopAt = clip.stopAt;
  request.last = clip.last;
  request.scale = clip.scale;
  return request;
}

std::string Exported(const gh::Replay& replay, gh::ExportRequest request) {
  request.format = *gh::FormatOfPath(request.output);
  std::string failure;
  gh::ExportReplay(replay, kGameFiles, request, failure);
  return failure;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files.push_back(entry.path().filename());
  }
  return files;
}

TEST(Export, TheWavOfEachGoldenReplayIsTheSoundCardsStreamSampleForSample) {
  gh::ScratchDirectory scratch;
  for (const char* name :
       {"whole-game.ghreplay", "trapped-error.ghreplay", "window-closed.ghreplay",
        "browser-game.ghreplay", "headless-game.ghreplay", "windows-game.ghreplay"}) {
    SCOPED_TRACE(name);
    const gh::Replay replay = Golden(name);
    const GameReference reference = gh::test::ReferenceRun(replay, kGameFiles);
    ASSERT_GE(reference.begins, 0.0);
    const fs::path wav = scratch.path() / "sound.wav";
    ASSERT_EQ(Exported(replay, Asked(wav)), "");
    const gh::test::WavSound sound = gh::test::ReadWav(wav);
    ASSERT_TRUE(sound.read);
    EXPECT_EQ(sound.rate, 48000);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.bits, 16);
    const std::vector<std::int16_t> expected = reference.Track(reference.begins, reference.end());
    ASSERT_EQ(sound.samples.size(), expected.size());
    EXPECT_TRUE(sound.samples == expected);
    if (std::string(name) == "whole-game.ghreplay") {
      // The game sounds: the comparison is of sound, not of two silences.
      EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](auto s) { return s != 0; }),
                10000);
    }
  }
}

TEST(Export, AClipIsItsStretchOfTheWholeGamesSound) {
  gh::ScratchDirectory scratch;
  const gh::Replay replay = Golden("whole-game.ghreplay");
  const GameReference reference = gh::test::ReferenceRun(replay, kGameFiles);
  const double length = reference.end() - reference.begins;
  ASSERT_GT(length, 12.0);
  struct Case {
    const char* what;
    Clip asked;
    double from, to; // of the game
  };
  for (const Case& clip : {
           Case{"from 5 to 10", Clip{5.0, 10.0, {}}, 5.0, 10.0},
           Case{"from 7 on", Clip{7.0, {}, {}}, 7.0, length},
           Case{"the first 2.5", Clip{{}, 2.5, {}}, 0.0, 2.5},
           Case{"the last 3", Clip{{}, {}, 3.0}, length - 3.0, length},
       }) {
    SCOPED_TRACE(clip.what);
    const gh::ExportRequest request = Asked(scratch.path() / "clip.wav", clip.asked);
    ASSERT_EQ(Exported(replay, request), "");
    const gh::test::WavSound sound = gh::test::ReadWav(request.output);
    ASSERT_TRUE(sound.read);
    const std::vector<std::int16_t> expected =
        reference.Track(reference.begins + clip.from, reference.begins + clip.to);
    // A clip's ends are each within a frame of the stream of where they were asked for.
    ASSERT_NEAR(static_cast<double>(sound.samples.size()), static_cast<double>(expected.size()), 4);
    const std::size_t common = std::min(sound.samples.size(), expected.size());
    EXPECT_TRUE(
        std::equal(sound.samples.begin(), sound.samples.begin() + common - 4, expected.begin()));
  }
  // Beyond the game's end there is nothing to export, and nothing is written.
  const fs::path late = scratch.path() / "late.wav";
  EXPECT_NE(Exported(replay, Asked(late, Clip{length + 1.0, {}, {}})).find("nothing of it"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(late));
}

TEST(Export, ResamplingKeepsATonesPitchAndLevel) {
  // A 1 kHz tone at 48 kHz resampled to each rate is the same tone at that rate.
  for (const int rate : {44100, 22050, 96000}) {
    SCOPED_TRACE(rate);
    std::vector<std::int16_t> tone;
    for (int i = 0; i < 48000; ++i) {
      const auto value = static_cast<std::int16_t>(
          std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0)));
      tone.insert(tone.end(), {value, static_cast<std::int16_t>(-value)});
    }
    gh::TrackResampler resampler(48000, rate);
    std::vector<std::int16_t> out;
    // Fed in uneven pieces, as the stream comes.
    for (std::size_t at = 0; at < tone.size() / 2;) {
      const std::size_t piece = std::min<std::size_t>(tone.size() / 2 - at, 777);
      resampler.Feed(tone.data() + 2 * at, piece, out);
      at += piece;
    }
    // The last input frame or two make no output yet.
    EXPECT_NEAR(static_cast<double>(out.size() / 2), rate, std::ceil(2.0 * rate / 48000.0));
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
      const double want = 16000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate);
      worst = std::max({worst, std::abs(out[2 * i] - want), std::abs(out[2 * i + 1] + want)});
    }
    EXPECT_LT(worst, 16000.0 * 0.01); // within 1% of full scale
  }
}

// The picture read back as the emulated display's colour indexes: each pixel the nearer of
// the colours its character cell shows on the emulated display (the text's and the
// background's), so that the cell reads as a character again where the video kept its shape.
// The video is read at twice the size, where each of its two by two blocks of colour is one
// pixel of the emulated display.
constexpr int kReadScale = 2;

gh::PresentedFrame IndexesOf(const std::vector<std::uint8_t>& rgb,
                             const gh::PresentedFrame& shown) {
  gh::PresentedFrame frame = shown;
  auto distance = [](const gh::Rgb& colour, const std::uint8_t* pixel) {
    return std::abs(0.299 * (colour.r - pixel[0]) + 0.587 * (colour.g - pixel[1]) +
                    0.114 * (colour.b - pixel[2]));
  };
  constexpr int kCellWidth = 8, kCellHeight = 16;
  for (int top = 0; top < shown.height; top += kCellHeight) {
    for (int left = 0; left < shown.width; left += kCellWidth) {
      std::vector<std::uint8_t> colours;
      for (int y = top; y < top + kCellHeight; ++y) {
        for (int x = left; x < left + kCellWidth; ++x) {
          if (std::find(colours.begin(), colours.end(), shown.Pixel(x, y)) == colours.end()) {
            colours.push_back(shown.Pixel(x, y));
          }
        }
      }
      for (int y = top; y < top + kCellHeight; ++y) {
        for (int x = left; x < left + kCellWidth; ++x) {
          const std::uint8_t* pixel =
              &rgb[3 * (static_cast<std::size_t>(kReadScale * y) * kReadScale * shown.width +
                        kReadScale * x)];
          std::uint8_t nearest = colours[0];
          for (const std::uint8_t colour : colours) {
            if (distance(shown.palette[colour], pixel) < distance(shown.palette[nearest], pixel)) {
              nearest = colour;
            }
          }
          frame.pixels[static_cast<std::size_t>(y) * shown.width + x] = nearest;
        }
      }
    }
  }
  return frame;
}

TEST(Export, TheVideosOfTheWholeGameShowItsPicturesAtTheirMomentsWithItsSound) {
  gh::ScratchDirectory scratch;
  const gh::Replay replay = Golden("whole-game.ghreplay");
  const GameReference reference = gh::test::ReferenceRun(replay, kGameFiles);
  const double length = reference.end() - reference.begins;
  // Each picture at the moment it was shown, in milliseconds, and the last again at the end.
  std::vector<double> moments;
  for (const gh::test::ShownPicture& shown : reference.pictures) {
    moments.push_back(std::round((shown.seconds - reference.begins) * 1000.0) / 1000.0);
  }
  moments.push_back(std::round(length * 1000.0) / 1000.0);
  // Text pictures spread over the game, read back a moment after they were shown.
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i + 1 < reference.pictures.size(); i += gh::test::kKeptEvery) {
    // Pictures that stand long enough to be read past the file's shift.
    if (reference.pictures[i].width == 640 && moments[i + 1] - moments[i] >= 0.03 &&
        (chosen.empty() || i - chosen.back() >= 3 * gh::test::kKeptEvery)) {
      chosen.push_back(i);
    }
  }
  ASSERT_GE(chosen.size(), 3u);
  std::vector<double> readAt;
  for (const std::size_t i : chosen) {
    readAt.push_back(moments[i] + 0.012); // past WebM's shift, before the next picture
  }
  const fs::path wav = scratch.path() / "game.wav";
  ASSERT_EQ(Exported(replay, Asked(wav)), "");
  std::vector<float> wavSound;
  const std::vector<std::int16_t> samples = gh::test::ReadWav(wav).samples;
  for (std::size_t i = 0; i < samples.size() / 2; ++i) {
    wavSound.push_back((samples[2 * i] + samples[2 * i + 1]) / 65536.0f);
  }
  // The loudest half second of the game, to look for the decoded sound's offset in.
  constexpr std::size_t kWindow = 24000;
  std::size_t loudest = 0;
  double loudestEnergy = -1.0;
  for (std::size_t at = 0; at + kWindow < wavSound.size(); at += kWindow / 4) {
    double energy = 0.0;
    for (std::size_t i = at; i < at + kWindow; ++i) {
      energy += wavSound[i] * wavSound[i];
    }
    if (energy > loudestEnergy) {
      loudestEnergy = energy;
      loudest = at;
    }
  }
  ASSERT_GT(loudestEnergy, 1.0);

  struct Case {
    const char* file;
    const char* videoCodec;
    const char* audioCodec;
    int audioFrame; // samples in one of the sound codec's frames
  };
  for (const Case& format :
       {Case{"game.webm", "vp9", "opus", 960}, Case{"game.mp4", "h264", "aac", 1024}}) {
    SCOPED_TRACE(format.file);
    const fs::path file = scratch.path() / format.file;
    ASSERT_EQ(Exported(replay, Asked(file, Clip{{}, {}, {}, kReadScale})), "");
    const gh::test::DecodedVideo video = gh::test::DecodeVideo(file, readAt);
    EXPECT_EQ(video.videoCodec, format.videoCodec);
    EXPECT_EQ(video.audioCodec, format.audioCodec);
    EXPECT_EQ(video.width, 640 * kReadScale);
    EXPECT_EQ(video.height, 480 * kReadScale);
    ASSERT_EQ(video.pictureSeconds.size(), moments.size());
    // WebM begins its timeline where Opus's priming ends (6.5 ms in), for the sound and the
    // picture alike: the moments count from the file's first picture.
    const double shift = video.pictureSeconds[0];
    EXPECT_LT(shift, 0.008);
    for (std::size_t i = 0; i < moments.size(); ++i) {
      ASSERT_NEAR(video.pictureSeconds[i] - shift, moments[i], 0.0011) << "picture " << i;
    }
    for (std::size_t c = 0; c < chosen.size(); ++c) {
      const gh::test::ShownPicture& shown = reference.pictures[chosen[c]];
      SCOPED_TRACE("picture " + std::to_string(chosen[c]));
      ASSERT_FALSE(video.picturesAt[c].empty());
      const std::vector<std::string> text =
          gh::test::ReadScreen(gh::test::ScreenImage(IndexesOf(video.picturesAt[c], *shown.frame)));
      ASSERT_EQ(text.size(), shown.text.size());
      for (std::size_t row = 0; row < text.size(); ++row) {
        EXPECT_EQ(gh::test::Cp437ToUtf8(text[row]), gh::test::Cp437ToUtf8(shown.text[row]))
            << "row " << row + 1;
      }
    }
    // The sound is the WAV's, within one of the codec's frames of its place.
    ASSERT_EQ(video.soundRate, 48000);
    ASSERT_GE(video.sound.size(), wavSound.size());
    EXPECT_LT(video.sound.size(), wavSound.size() + 3 * format.audioFrame);
    int bestOffset = 0;
    double best = -2.0;
    for (int offset = -2 * format.audioFrame; offset <= 2 * format.audioFrame; ++offset) {
      double product = 0.0, decodedEnergy = 0.0;
      for (std::size_t i = loudest; i < loudest + kWindow; ++i) {
        const auto j = static_cast<std::ptrdiff_t>(i) + offset;
        const float decoded = j >= 0 && static_cast<std::size_t>(j) < video.sound.size()
                                  ? video.sound[static_cast<std::size_t>(j)]
                                  : 0.0f;
        product += decoded * wavSound[i];
        decodedEnergy += decoded * decoded;
      }
      const double correlation = product / std::sqrt(decodedEnergy * loudestEnergy + 1e-12);
      if (correlation > best) {
        best = correlation;
        bestOffset = offset;
      }
    }
    EXPECT_GT(best, 0.9);
    EXPECT_LE(std::abs(bestOffset), format.audioFrame);
  }
}

TEST(Export, AGifOfTheGameEndsOnTheRunsLastFrame) {
  gh::ScratchDirectory scratch;
  const fs::path replayFile = kGoldenFolder / "whole-game.ghreplay";
  const gh::Replay replay = Golden("whole-game.ghreplay");
  const GameReference reference = gh::test::ReferenceRun(replay, kGameFiles);
  const double length = reference.end() - reference.begins;
  const gh::ReplayVerification verification = gh::VerifyReplayFile(replayFile, kGameFiles);
  ASSERT_TRUE(verification.verified());

  const fs::path gif = scratch.path() / "game.gif";
  ASSERT_EQ(Exported(replay, Asked(gif)), "");
  const gh::test::DecodedGif decoded = gh::test::DecodeGif(gif);
  ASSERT_TRUE(decoded.read);
  EXPECT_EQ(decoded.width, 640);
  EXPECT_EQ(decoded.height, 480);
  // A picture for each change that stood two hundredths or more, none for the others.
  std::size_t standing = 0;
  for (std::size_t i = 0; i < reference.pictures.size(); ++i) {
    const double next =
        i + 1 < reference.pictures.size() ? reference.pictures[i + 1].seconds : reference.end();
    standing += next - reference.pictures[i].seconds >= 0.025 ? 1 : 0;
  }
  EXPECT_GE(static_cast<std::size_t>(decoded.images), standing);
  EXPECT_LE(static_cast<std::size_t>(decoded.images), reference.pictures.size());
  EXPECT_NEAR(decoded.hundredths, length * 100.0, 2.0);
  // The last frame, digested as --verify digests the run's.
  gh::OutputTracker tracker;
  tracker.OnPresent(gh::FrameView{640, 480, decoded.last.data(), &decoded.palette});
  EXPECT_EQ(tracker.lastFrameDigest(), verification.lastFrameDigest);

  // Twice the size: every pixel four.
  const fs::path large = scratch.path() / "large.gif";
  ASSERT_EQ(Exported(replay, Asked(large, Clip{{}, {}, {}, 2})), "");
  const gh::test::DecodedGif twice = gh::test::DecodeGif(large);
  ASSERT_TRUE(twice.read);
  ASSERT_EQ(twice.width, 1280);
  ASSERT_EQ(twice.height, 960);
  EXPECT_EQ(twice.images, decoded.images);
  for (int y = 0; y < 960; y += 7) {
    for (int x = 0; x < 1280; x += 3) {
      ASSERT_EQ(twice.last[static_cast<std::size_t>(y) * 1280 + x],
                decoded.last[static_cast<std::size_t>(y / 2) * 640 + x / 2])
          << x << "," << y;
    }
  }
}

TEST(Export, WhatCannotBeExportedIsSaidAndLeavesNoFile) {
  gh::ScratchDirectory scratch;
  std::ifstream in(kGoldenFolder / "whole-game.ghreplay", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  struct Case {
    const char* what;
    std::string contents;
  };
  for (const Case& bad : {Case{"truncated", bytes.substr(0, bytes.size() / 2)},
                          Case{"hostile", bytes.substr(0, 16) + std::string(4000, '\xff')},
                          Case{"no replay", "RIFF, not a replay at all"}}) {
    SCOPED_TRACE(bad.what);
    const fs::path folder = scratch.path() / "out";
    fs::create_directories(folder);
    const fs::path replayFile = scratch.path() / "bad.ghreplay";
    std::ofstream(replayFile, std::ios::binary) << bad.contents;
    gh::Replay replay;
    std::string reason;
    ASSERT_FALSE(gh::ReadReplayFile(replayFile, replay, reason));
    for (const char* output : {"clip.webm", "clip.wav"}) {
      gh::test::ProgramStart start;
      start.arguments = {"--game-dir", GH_GAME_DIR, "--export", replayFile.string(),
                         (folder / output).string()};
      const gh::test::ProgramEnd end = gh::test::RunProgram(start);
      EXPECT_EQ(end.status, 2);
      EXPECT_NE(end.errors.find(reason), std::string::npos) << end.errors;
      EXPECT_TRUE(FilesIn(folder).empty());
    }
    fs::remove_all(folder);
  }
}

TEST(Export, AFullDiskLeavesNoPartOfTheFile) {
  gh::ScratchDirectory scratch;
  const fs::path disk = scratch.path() / "disk";
  fs::create_directories(disk);
  gh::test::ScratchMount mount(disk, "size=256k");
  if (!mount.available()) {
    GTEST_SKIP() << mount.reason();
  }
  const gh::Replay replay = Golden("whole-game.ghreplay");
  // The sound is 4.8 MB, the video 0.1 MB, and the old file of the same name stays whole.
  std::ofstream(disk / "kept.webm") << "the old file";
  std::ofstream(disk / "filler", std::ios::binary) << std::string(200 * 1024, 'x');
  for (const char* name : {"game.wav", "kept.webm"}) {
    SCOPED_TRACE(name);
    const std::string failure = Exported(replay, Asked(disk / name));
    EXPECT_NE(failure.find("space"), std::string::npos) << failure;
    std::vector<fs::path> files = FilesIn(disk);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{"filler", "kept.webm"}));
  }
  std::ifstream kept(disk / "kept.webm");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the old file");
}

} // namespace
