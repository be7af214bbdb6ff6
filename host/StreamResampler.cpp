// The device feed's resampler on libsamplerate's sinc converter.
// SPDX-License-Identifier: MIT
#include "host/StreamResampler.h"

#include <samplerate.h>

#include <stdexcept>
#include <string>

namespace gh {
namespace {

// The fastest of the sinc converters (97 dB of signal to noise, 80 % of the band): well
// above what a 16-bit stream of the machine's holds, at a few percent of one core's time.
constexpr int kConverter = SRC_SINC_FASTEST;
constexpr int kChannels = 2;

} // namespace

struct StreamResampler::State {
  SRC_STATE* converter = nullptr;
};

StreamResampler::StreamResampler() : state_(std::make_unique<State>()) {
  int error = 0;
  state_->converter = src_new(kConverter, kChannels, &error);
  if (state_->converter == nullptr) {
    throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
  }
}

StreamResampler::~StreamResampler() {
  src_delete(state_->converter);
}

void StreamResampler::Reset() {
  src_reset(state_->converter);
}

void StreamResampler::Process(const float* stereoFrames, std::size_t frames, double ratio,
                              std::vector<float>& out) {
  SRC_DATA data{};
  data.data_in = stereoFrames;
  data.input_frames = static_cast<long>(frames);
  data.src_ratio = ratio;
  std::size_t at = out.size();
  for (;;) {
    const auto room = static_cast<long>(static_cast<double>(data.input_frames) * ratio) + 64;
    out.resize(at + static_cast<std::size_t>(room) * kChannels);
    data.data_out = out.data() + at;
    data.output_frames = room;
    const int error = src_process(state_->converter, &data);
    if (error != 0) {
      throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
    }
    at += static_cast<std::size_t>(data.output_frames_gen) * kChannels;
    data.data_in += data.input_frames_used * kChannels;
    data.input_frames -= data.input_frames_used;
    if (data.input_frames == 0 && data.output_frames_gen < room) {
      break;
    }
  }
  out.resize(at);
}

} // namespace gh
