// How fast an audio device takes its frames, measured from the moments it asks for them.
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

namespace gh {

// An audio device asks for frames as its own clock plays them: the frames asked for against
// the host's clock give the device's speed. A request may come late (the thread that answers
// it waited for a core) but never early, so the speed is taken between requests that came
// on time: the earliest one (against the nominal rate) of a first stretch of a run of
// requests, and the one of each later stretch that makes the device fastest from there.
// A run starts once the device has filled its own buffers after it started; a request that
// comes long after the one before (the device ran dry, or the program was stopped) ends the
// run, since the device then asks for a burst to fill its buffers again, which is not its
// speed. The last speed measured stands until a new run measures one.
class DeviceClock {
public:
  // After a run starts the device fills its own buffers first: not yet its speed.
  static constexpr double kSettleSeconds = 0.1;
  // The stretches: the first one's earliest request, then the best of each that follows.
  static constexpr double kStretchSeconds = 0.1;
  // A speed measured over this long stands.
  static constexpr double kTrustSeconds = 0.25;
  // A request this much later than the frames asked before it last ends the run.
  static constexpr double kLateSeconds = 0.05;

  // The device asked for `frames` at `seconds` on the host's clock; `rate` is its nominal rate.
  void Asked(double seconds, std::size_t frames, double rate) {
    if (started_ && seconds - last_ > kLateSeconds + lastFrames_ / rate) {
      Restart();
    }
    if (!started_) {
      started_ = true;
      start_ = seconds;
      asked_ = 0.0;
    }
    last_ = seconds;
    lastFrames_ = static_cast<double>(frames);
    const double asked = asked_; // frames asked for in the run before this request
    asked_ += static_cast<double>(frames);
    const double since = seconds - start_;
    if (since < kSettleSeconds) {
      return;
    }
    if (since < kSettleSeconds + kStretchSeconds) {
      // The anchor: the request that came earliest against the frames before it.
      const double lead = asked / rate - seconds;
      if (!anchored_ || lead > anchorLead_) {
        anchored_ = true;
        anchorLead_ = lead;
        anchorSeconds_ = seconds;
        anchorAsked_ = asked;
      }
      stretchEnd_ = seconds + kStretchSeconds;
      return;
    }
    const double speed = (asked - anchorAsked_) / (rate * (seconds - anchorSeconds_));
    best_ = std::max(best_.value_or(speed), speed);
    if (seconds >= stretchEnd_) {
      if (seconds - anchorSeconds_ >= kTrustSeconds) {
        speed_ = best_;
      }
      best_.reset();
      stretchEnd_ = seconds + kStretchSeconds;
    }
  }

  // The device starts again (opened anew): a new run; the speed measured so far stands.
  void Restart() {
    started_ = false;
    anchored_ = false;
    best_.reset();
  }

  // The device has been asking for frames for a while since it last started: past filling
  // its buffers, it takes them at its own pace.
  bool steady() const { return started_ && last_ - start_ >= kSettleSeconds; }

  // The device's speed over its nominal rate; none until a run has been measured long enough.
  std::optional<double> speed() const { return speed_; }

private:
  bool started_ = false;
  double start_ = 0.0;
  double last_ = 0.0;
  double lastFrames_ = 0.0;
  double asked_ = 0.0;
  bool anchored_ = false;
  double anchorLead_ = 0.0;
  double anchorSeconds_ = 0.0;
  double anchorAsked_ = 0.0;
  double stretchEnd_ = 0.0;
  std::optional<double> best_;
  std::optional<double> speed_;
};

} // namespace gh
