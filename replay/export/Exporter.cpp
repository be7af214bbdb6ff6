// The replayed game watched, cut to its clip and written in the format asked for.
// SPDX-License-Identifier: MIT
#include "replay/export/Exporter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "host/Host.h"
#include "host/SafeFiles.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayRun.h"
#include "replay/ReplayWatch.h"
#include "replay/export/MediaFile.h"
#include "replay/export/ScaledPicture.h"
#include "replay/export/SoundTrack.h"
#include "replay/export/WavFile.h"

namespace gh {
namespace {

// Plays a replay with a watch attached and turns the part of it that the clip covers into one
// file. ExportReplay settles the clip's bounds first, with a run of its own through GameSpan when
// the clip is counted from the end; a second run then feeds ClipWatch. Pictures pass through
// ScaledPicture to the MediaFile, while sound passes through SoundTrack to Keep, which hands it to
// the MediaFile or, for WAV, to the resampler. Finish has to come after the run, because it closes
// the track and yields the bytes to be written.
constexpr double kStreamRate = Host::kAudioStreamRate;
// The sound of a moment is handed over within this much of the machine's time after it.
constexpr double kSoundLatest = 0.5;
// A picture this close to the clip's beginning begins it.
constexpr double kSameMoment = 0.0005;

std::uint64_t StreamFrame(double seconds) {
  return static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * kStreamRate));
}

// Where the game begins and ends on the machine's time, for a clip counted from its end.
class GameSpan : public ReplayWatch {
public:
  void Begins(double seconds, const FrameView&) override { begins = seconds; }
  bool Frame(double seconds, const FrameView&) override {
    ends = seconds;
    return true;
  }
  void Sound(std::uint64_t, const std::int16_t*, std::size_t) override {}
  void Ends(double seconds) override { ended = seconds; }

  // Negative stands for not reported: ExportReplay takes that as no game here, and for ended it
  // falls back on the length of the run.
  double begins = -1.0;
  double ends = 0.0;
  double ended = -1.0;
};

// Keeps the frames and sound of [start, stop) of the machine's time, with the clip's own time
// counted from start.
class ClipWatch : public ReplayWatch {
public:
  // The track made here only fills the place until Begins knows the real start. Its sink holds
  // this object's address, so a ClipWatch must not be copied or moved, and the request and media
  // must outlive it.
  ClipWatch(const ExportRequest& request, double startAt, std::optional<double> stopAt,
            MediaFile* media)
      : request_(request), startAt_(startAt), stopAt_(stopAt), media_(media),
        picture_(request.scale),
        track_(0, [this](const std::int16_t* frames, std::size_t count) { Keep(frames, count); }),
        resampler_(Host::kAudioStreamRate, request.rate) {}

  void Begins(double seconds, const FrameView& frame) override {
    begun_ = true;
    // The request counts from the game's beginning, the run from its own: a game that begins at 12
    // s with a clip from 5 to 8 gives start_ 17 and stop_ 20.
    start_ = seconds + startAt_;
    stop_ = stopAt_ ? seconds + *stopAt_ : std::numeric_limits<double>::infinity();
    track_ = SoundTrack(StreamFrame(start_), [this](const std::int16_t* frames, std::size_t count) {
      Keep(frames, count);
    });
    if (stopAt_) {
      track_.EndAt(StreamFrame(stop_));
    }
    Hold(frame);
  }

  bool Frame(double seconds, const FrameView& frame) override {
    if (!failure_.empty()) {
      return false;
    }
    if (seconds >= stop_) {
      // A frame exactly at stop_ is already outside the clip.
      end_ = std::min(end_, stop_);
      return false;
    }
    if (seconds < start_) {
      Hold(frame);
      return true;
    }
    // When the first frame within the clip comes late, say 0.01 s after its start, the held
    // picture fills the gap from 0. A frame less than kSameMoment after the start opens the clip
    // itself.
    if (!pictured_ && seconds - start_ >= kSameMoment) {
      Show(0.0, true);
    }
    // Drawn only after the held picture has been shown, because drawing overwrites it. Show then
    // passes on the rows returned here.
    rows_ = picture_.Draw(frame);
    Show(seconds - start_, false);
    // Silence is laid only up to where sound can no longer arrive: at 10 s that is 9.5 s, frame
    // 456000. Laying it further would make the track drop a piece that comes late.
    track_.SilentUpTo(StreamFrame(seconds - kSoundLatest));
    Report(seconds - start_);
    return failure_.empty();
  }

  void Sound(std::uint64_t first, const std::int16_t* frames, std::size_t count) override {
    // Sound from before the game is dropped, as the track has no proper beginning until then.
    if (begun_) {
      track_.Add(first, frames, count);
    }
  }

  void Ends(double seconds) override { end_ = std::min(end_, seconds); }

  // After the run: the clip ends at the game's end, or the run's. Returns the file's bytes.
  bool Finish(double runEnded, std::string& bytes, std::string& failure) {
    if (!failure_.empty()) {
      failure = failure_;
      return false;
    }
    if (!begun_) {
      failure = "the replay has no game to export";
      return false;
    }
    // end_ is still infinite if neither the game's end nor the clip's stop was seen, and then the
    // run's length decides.
    const double end = std::min({end_, runEnded, stop_});
    if (end <= start_) {
      // start_ - startAt_ is the game's beginning: with start_ 17, startAt_ 5 and end 15, the game
      // is 3 s long.
      failure = "the game is only " + Seconds(end - (start_ - startAt_)) +
                " s long: nothing of it is left from " + Seconds(startAt_) + " s on";
      return false;
    }
    // No frame came within the clip, so the held picture stands for all of it.
    if (!pictured_) {
      Show(0.0, true);
    }
    // The end is set first so that nothing past it is kept; the silence then fills the track up to
    // it. This goes through Keep, which can fail, hence the second look at failure_.
    track_.EndAt(StreamFrame(end));
    track_.SilentUpTo(StreamFrame(end));
    if (!failure_.empty()) {
      failure = failure_;
      return false;
    }
    if (media_ == nullptr) {
      bytes = WavFileBytes(sound_, request_.rate);
      return true;
    }
    return media_->Finish(end - start_, bytes, failure);
  }

private:
  static std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
  }

  // The picture the clip begins with, until the clip begins.
  void Hold(const FrameView& frame) {
    // A frame without pixels leaves the earlier picture held, and a WAV export spares itself the
    // scaling.
    if (frame.pixels != nullptr && media_ != nullptr) {
      picture_.Draw(frame, true);
    }
  }

  void Show(double at, bool whole) {
    // After the first failure the encoder is not called again, so the first reason stays.
    if (media_ == nullptr || !failure_.empty()) {
      return;
    }
    pictured_ = true;
    const int first = whole ? 0 : rows_.first;
    const int end = whole ? picture_.height() : rows_.second;
    media_->Picture(at, picture_, first, end, failure_);
  }

  void Keep(const std::int16_t* frames, std::size_t count) {
    if (!failure_.empty()) {
      return;
    }
    if (media_ == nullptr) {
      // Only WAV takes the request's rate; a MediaFile gets the stream's own.
      resampler_.Feed(frames, count, sound_);
    } else {
      media_->Sound(frames, count, failure_);
    }
  }

  void Report(double done) {
    if (request_.progress) {
      // An open-ended clip has no known length, so its total is told as 0.
      request_.progress(done, stopAt_ ? *stopAt_ - startAt_ : 0.0);
    }
  }

  const ExportRequest& request_;
  double startAt_;
  std::optional<double> stopAt_;
  MediaFile* media_;
  ScaledPicture picture_;
  SoundTrack track_;
  TrackResampler resampler_;
  std::vector<std::int16_t> sound_;
  std::pair<int, int> rows_{0, 0};
  bool begun_ = false;
  bool pictured_ = false;
  double start_ = 0.0;
  double stop_ = std::numeric_limits<double>::infinity();
  double end_ = std::numeric_limits<double>::infinity();
  std::string failure_;
};

// Whether the run agreed with the recording does not matter here: the comparison is read only for
// the run's length.
bool Replayed(const Replay& replay, const ReplayFolders& folders, ReplayWatch& watch, double& ended,
              std::string& failure) {
  ReplayOptions options;
  options.checkFrames = false;
  options.watch = &watch;
  ReplayComparison comparison;
  if (!RunReplay(replay, folders, nullptr, comparison, failure, options)) {
    return false;
  }
  ended = comparison.replayedSeconds;
  return true;
}

} // namespace

bool ExportReplay(const Replay& replay, const ReplayFolders& folders, const ExportRequest& request,
                  std::string& failure) {
  double startAt = request.startAt;
  std::optional<double> stopAt = request.stopAt;
  if (request.last) {
    // Where the game ends is known only once it has been played.
    GameSpan span;
    double ended = 0.0;
    if (!Replayed(replay, folders, span, ended, failure)) {
      return false;
    }
    if (span.begins < 0.0) {
      failure = "the replay has no game to export";
      return false;
    }
    const double end = span.ended >= 0.0 ? span.ended : ended;
    // For the last 10 s of a game from 12 to 72 this gives 50. A game shorter than that is taken
    // from its beginning.
    startAt = std::max(0.0, end - span.begins - *request.last);
    stopAt = std::nullopt;
  }
  // Declared before the watch, which keeps a bare pointer to it, so that it is destroyed after it.
  // A format that cannot be opened fails before the clip's run.
  std::unique_ptr<MediaFile> media;
  if (request.format != ExportFormat::Wav) {
    media = OpenMediaFile(request.format, ScaledPicture::kWidth * request.scale,
                          ScaledPicture::kHeight * request.scale, failure);
    if (!media) {
      return false;
    }
  }
  ClipWatch watch(request, startAt, stopAt, media.get());
  double ended = 0.0;
  std::string bytes;
  // The order counts: ended is set only by a run that succeeded, and Finish needs it.
  if (!Replayed(replay, folders, watch, ended, failure) || !watch.Finish(ended, bytes, failure)) {
    return false;
  }
  FileFailure why;
  if (!WriteFileSafely(request.output.string(), bytes, why)) {
    failure = why.message;
    return false;
  }
  return true;
}

} // namespace gh
