// WebM (VP9 and Opus) and MP4 (H.264 and AAC) through FFmpeg's libraries, GIF through giflib:
// the media module, loaded by --export only (replay/export/MediaFile.cpp).
// SPDX-License-Identifier: MIT
#include "replay/export/MediaFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/Host.h"

extern "C" {
#include <gif_lib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace gh {
namespace {

// Turns palette pictures and 16-bit stereo sound into one complete WebM, MP4 or GIF, built in
// memory. The exported entry asks OpenEncodedFile for a writer, FFmpeg's or giflib's, already
// opened. The caller then hands over pictures and sound in time order and calls Finish once, which
// flushes what was held back and moves the bytes out. The FFmpeg writer keeps one video frame and
// converts rows into it, so that frame carries state between calls. The GIF writer holds one
// picture back until the next shows how long it stood.
constexpr int kSoundRate = 48000;
// Pictures are stamped in milliseconds: WebM's own unit, and finer than any refresh.
constexpr AVRational kPictureTime{1, 1000};
// A refresh of the emulated display at 70 Hz, in those.
constexpr std::int64_t kRefreshMilliseconds = 14;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The muxer's output, kept in memory (MP4 goes back to its start at the end) and written to
// the file whole once it is complete.
struct MemoryOutput {
  std::string bytes;
  // The place the next write goes to, which a seek may set before or past the end of bytes.
  std::size_t at = 0;

  // Called by FFmpeg when its own buffer is flushed. It reports the full size as written, since
  // running out of memory throws instead of giving a short count.
  static int Write(void* opaque, std::uint8_t* data, int size) {
    auto& out = *static_cast<MemoryOutput*>(opaque);
    const auto count = static_cast<std::size_t>(size);
    // Grows only when the write passes the end, so going back to patch a header keeps what
    // follows. With 10 bytes held and at = 4, a write of 8 extends to 12; after a seek past the
    // end, the gap is filled with zeros.
    if (out.bytes.size() < out.at + count) {
      out.bytes.resize(out.at + count);
    }
    std::memcpy(out.bytes.data() + out.at, data, count);
    out.at += count;
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto& out = *static_cast<MemoryOutput*>(opaque);
    // FFmpeg's question for the total size, which must be answered without moving the position.
    if (whence == AVSEEK_SIZE) {
      return static_cast<std::int64_t>(out.bytes.size());
    }
    std::int64_t base = 0;
    // AVSEEK_FORCE is a hint that may be combined with whence; it is masked off so that the plain
    // seek values still match.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(out.at); break;
    case SEEK_END: base = static_cast<std::int64_t>(out.bytes.size()); break;
    default: return AVERROR(EINVAL);
    }
    if (base + offset < 0) {
      return AVERROR(EINVAL);
    }
    out.at = static_cast<std::size_t>(base + offset);
    return static_cast<std::int64_t>(out.at);
  }
};

struct Encoding {
  const char* muxer;
  const char* videoEncoder;
  const char* audioEncoder;
};

// Every format but Mp4 gets the WebM set, so Gif has to be turned aside before this is called, as
// OpenEncodedFile does.
Encoding EncodingOf(ExportFormat format) {
  if (format == ExportFormat::Mp4) {
    return {"mp4", "libx264", "aac"};
  }
  return {"webm", "libvpx-vp9", "libopus"};
}

class FfmpegFile : public MediaFile {
public:
  // Also runs after an Open that stopped halfway, so each member may still be null; FFmpeg's free
  // functions for frames, packets and codec contexts accept that.
  ~FfmpegFile() override {
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    if (format_ != nullptr) {
      if (format_->pb != nullptr) {
        // The buffer is freed through the context and not through the pointer from Open, because
        // FFmpeg may have replaced it with another. avformat_free_context leaves a custom pb
        // alone, so it has to go first.
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
      }
      avformat_free_context(format_);
    }
  }

  // The order matters: the encoders need format_ for its flags, and the header needs both streams
  // and the output in place. The video stream is made first and so has index 0.
  bool Open(ExportFormat kind, int width, int height, std::string& failure) {
    const Encoding encoding = EncodingOf(kind);
    if (avformat_alloc_output_context2(&format_, nullptr, encoding.muxer, nullptr) < 0) {
      failure = std::string("FFmpeg has no ") + encoding.muxer + " muxer";
      return false;
    }
    // The same bytes from the same replay, whatever the library's version says of itself.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    if (!OpenVideo(kind, encoding, width, height, failure) || !OpenAudio(encoding, failure)) {
      return false;
    }
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    // FFmpeg keeps the address of output_, so this object must stay where it is while the file is
    // open. The 1 makes the context one for writing.
    format_->pb = avio_alloc_context(buffer, kBufferSize, 1, &output_, nullptr,
                                     &MemoryOutput::Write, &MemoryOutput::Seek);
    // Without a context nobody owns the buffer, so it is freed here; if only the buffer is
    // missing, av_free does nothing and the destructor frees the context.
    if (buffer == nullptr || format_->pb == nullptr) {
      av_free(buffer);
      failure = "out of memory";
      return false;
    }
    const int status = avformat_write_header(format_, nullptr);
    if (status < 0) {
      failure = "cannot begin the " + FormatName(kind) + " file: " + AvError(status);
      return false;
    }
    packet_ = av_packet_alloc();
    return packet_ != nullptr;
  }

  // Converts the changed rows into the one kept frame, then sends the whole frame. The caller's
  // row range must cover all that changed since the last call, as rows outside it keep their old
  // pixels.
  bool Picture(double seconds, const ScaledPicture& picture, int firstRow, int endRow,
               std::string& failure) override {
    // The encoder may still hold a reference to the frame sent before. This gives the frame its
    // own copy in that case, pixels included, so the rows not converted now remain valid.
    if (av_frame_make_writable(picture_) < 0) {
      failure = "out of memory";
      return false;
    }
    // The frame holds colours and not palette indexes, so a new palette alters rows whose indexes
    // did not change: all of them are converted again.
    if (!converted_ || !SamePalette(picture.palette())) {
      SetPalette(picture.palette());
      firstRow = 0;
      endRow = picture.height();
      converted_ = true;
    }
    ToYuv(picture, firstRow, endRow);
    const std::int64_t stamp = std::llround(seconds * 1000.0);
    // Encoder and muxer need rising stamps. Pictures at 0.0141 and 0.0144 seconds both round to
    // 14, so the second is converted but not sent.
    if (lastStamp_ != AV_NOPTS_VALUE && stamp <= lastStamp_) {
      return true; // within the same millisecond: the next picture is sent with this one's rows
    }
    picture_->pts = stamp;
    lastStamp_ = stamp;
    return Send(video_, videoStream_, picture_, failure);
  }

  // Encoders take sound in pieces of a fixed size, so samples gather in pending_ and leave in
  // whole pieces. With a frame size of 960, a call with 1000 stereo frames sends 1920 samples and
  // keeps 80 for the next call.
  bool Sound(const std::int16_t* stereoFrames, std::size_t frameCount,
             std::string& failure) override {
    pending_.insert(pending_.end(), stereoFrames, stereoFrames + 2 * frameCount);
    const auto frameSize = static_cast<std::size_t>(audio_->frame_size);
    std::size_t used = 0;
    while (pending_.size() - used >= 2 * frameSize) {
      if (!SendSound(pending_.data() + used, frameSize, failure)) {
        return false;
      }
      used += 2 * frameSize;
    }
    // Erased once after the loop, so that the remainder is moved down a single time and not for
    // each piece.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
  }

  // Call it once, after the last picture and sound: the null frames below put both encoders into
  // their draining state, where they accept no more input.
  bool Finish(double seconds, std::string& bytes, std::string& failure) override {
    // The last picture again at the end, so that the video lasts as long as the clip.
    const std::int64_t end = std::llround(seconds * 1000.0);
    if (lastStamp_ != AV_NOPTS_VALUE && end > lastStamp_) {
      if (av_frame_make_writable(picture_) < 0) {
        failure = "out of memory";
        return false;
      }
      picture_->pts = end;
      lastStamp_ = end;
      if (!Send(video_, videoStream_, picture_, failure)) {
        return false;
      }
    }
    // Sound leaves less than one piece here, so growing to a full piece only ever adds samples and
    // one send is enough.
    if (!pending_.empty()) {
      const auto frameSize = static_cast<std::size_t>(audio_->frame_size);
      pending_.resize(2 * frameSize, 0); // the last piece filled with silence
      if (!SendSound(pending_.data(), frameSize, failure)) {
        return false;
      }
    }
    // A null frame makes an encoder give up the packets it still holds; both must be drained
    // before the trailer closes the file.
    if (!Send(video_, videoStream_, nullptr, failure) ||
        !Send(audio_, audioStream_, nullptr, failure)) {
      return false;
    }
    // Also writes out packets the muxer was still holding to interleave the two streams.
    const int status = av_write_trailer(format_);
    if (status < 0) {
      failure = "cannot end the file: " + AvError(status);
      return false;
    }
    // Pushes what remains in the 64 KiB buffer through MemoryOutput::Write, which has to happen
    // before the bytes are moved away.
    avio_flush(format_->pb);
    bytes = std::move(output_.bytes);
    return true;
  }

private:
  // Returns a context that is not yet opened, for the caller to fill in and open. It must be
  // stored in video_ or audio_, as the destructor frees it from there.
  AVCodecContext* OpenEncoder(const char* name, std::string& failure) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
      failure = std::string("FFmpeg has no ") + name + " encoder";
      return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
      failure = "out of memory";
      return nullptr;
    }
    context->thread_count = 1; // one core, and the same bytes on every run
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    // Some containers, MP4 among them, store the codec's headers once in the file header and not
    // in the packets. The encoder has to know this before it is opened.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
      context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return context;
  }

  bool OpenVideo(ExportFormat kind, const Encoding& encoding, int width, int height,
                 std::string& failure) {
    video_ = OpenEncoder(encoding.videoEncoder, failure);
    if (video_ == nullptr) {
      return false;
    }
    video_->width = width;
    video_->height = height;
    video_->time_base = kPictureTime;
    video_->framerate = AVRational{70, 1}; // the fastest refresh; pictures come when they change
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // These tags tell a player how to turn the planes back into colours. Range and matrix must
    // agree with the formula in SetPalette, or the colours shift.
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT470BG;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
    // At most 300 pictures from one key frame to the next. As pictures come only when something
    // changes, that is a count and not a length of time.
    video_->gop_size = 300;
    AVDictionary* options = nullptr;
    if (kind == ExportFormat::Mp4) {
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "tune", "animation", 0);
      av_dict_set(&options, "crf", "20", 0);
      // Each picture in the order it is shown: MP4's last one then lasts until the clip's end.
      av_dict_set(&options, "bf", "0", 0);
    } else {
      // Realtime speed, with the coding tools for text and flat colours.
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "tune-content", "screen", 0);
      av_dict_set(&options, "crf", "18", 0);
      // With a bit rate of zero, libvpx takes crf as a constant quality and not as a limit under a
      // target rate.
      av_dict_set(&options, "b", "0", 0);
      // No look-ahead, so the encoder does not hold pictures back to plan for later ones.
      av_dict_set(&options, "lag-in-frames", "0", 0);
      av_dict_set(&options, "row-mt", "0", 0);
    }
    const int status = avcodec_open2(video_, video_->codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (status < 0) {
      failure =
          std::string("cannot open the ") + encoding.videoEncoder + " encoder: " + AvError(status);
      return false;
    }
    videoStream_ = avformat_new_stream(format_, nullptr);
    picture_ = av_frame_alloc();
    if (videoStream_ == nullptr || picture_ == nullptr) {
      failure = "out of memory";
      return false;
    }
    videoStream_->time_base = kPictureTime;
    // Copied after the encoder is opened, because only then does the context hold the codec
    // headers that the muxer stores.
    avcodec_parameters_from_context(videoStream_->codecpar, video_);
    picture_->format = video_->pix_fmt;
    picture_->width = width;
    picture_->height = height;
    // Allocates the three planes from the format and size set just above; rows may be padded, so
    // later code steps by linesize and not by width.
    if (av_frame_get_buffer(picture_, 0) < 0) {
      failure = "out of memory";
      return false;
    }
    return true;
  }

  bool OpenAudio(const Encoding& encoding, std::string& failure) {
    audio_ = OpenEncoder(encoding.audioEncoder, failure);
    if (audio_ == nullptr) {
      return false;
    }
    // Nothing here resamples, so the samples given to Sound must already be at this rate.
    audio_->sample_rate = kSoundRate;
    audio_->time_base = AVRational{1, kSoundRate};
    av_channel_layout_default(&audio_->ch_layout, 2);
    // FFmpeg's aac encoder takes floats with one plane per channel, while libopus accepts the
    // 16-bit interleaved samples as they come. SendSound chooses its copy by the format set here.
    const bool planar = std::string(encoding.audioEncoder) == "aac";
    audio_->sample_fmt = planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    audio_->bit_rate = planar ? 160000 : 128000;
    AVDictionary* options = nullptr;
    if (!planar) {
      // Half of Opus's search: the game's few sounds lose nothing a listener hears.
      av_dict_set(&options, "compression_level", "5", 0);
    }
    const int status = avcodec_open2(audio_, audio_->codec, &options);
    av_dict_free(&options);
    if (status < 0) {
      failure =
          std::string("cannot open the ") + encoding.audioEncoder + " encoder: " + AvError(status);
      return false;
    }
    audioStream_ = avformat_new_stream(format_, nullptr);
    sound_ = av_frame_alloc();
    if (audioStream_ == nullptr || sound_ == nullptr) {
      failure = "out of memory";
      return false;
    }
    audioStream_->time_base = audio_->time_base;
    avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    sound_->format = audio_->sample_fmt;
    // The encoder sets frame_size when it is opened, so the frame can be sized only now. Sound and
    // Finish cut their pieces to the same length.
    sound_->nb_samples = audio_->frame_size;
    sound_->sample_rate = kSoundRate;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    if (av_frame_get_buffer(sound_, 0) < 0) {
      failure = "out of memory";
      return false;
    }
    return true;
  }

  bool SamePalette(const std::array<Rgb, 256>& palette) const {
    return std::equal(
        palette.begin(), palette.end(), palette_.begin(),
        [](const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; });
  }

  // Each colour's luma and chroma (BT.601, the studio range), the chroma in 1/256ths, as four
  // pixels share it.
  void SetPalette(const std::array<Rgb, 256>& palette) {
    palette_ = palette;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const double r = palette[i].r, g = palette[i].g, b = palette[i].b;
      luma_[i] = static_cast<std::uint8_t>(
          std::lround(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0));
      blue_[i] = static_cast<int>(
          std::lround(256.0 * (128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0)));
      red_[i] = static_cast<int>(
          std::lround(256.0 * (128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0)));
    }
  }

  // The picture's rows [firstRow, endRow) into the frame's planes (whole pairs of rows, which
  // share their chroma); the other rows stand as they were.
  void ToYuv(const ScaledPicture& picture, int firstRow, int endRow) {
    const int width = picture.width();
    const std::uint8_t* indexes = picture.indexes().data();
    // Widens the range to whole pairs: rows [3, 5) become [2, 6), because row 2 shares chroma with
    // row 3 and row 5 with row 4.
    firstRow &= ~1;
    endRow = std::min(picture.height(), (endRow + 1) & ~1);
    for (int y = firstRow; y < endRow; y += 2) {
      const std::uint8_t* top = indexes + static_cast<std::size_t>(y) * width;
      const std::uint8_t* bottom = top + width;
      std::uint8_t* lumaTop =
          picture_->data[0] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[0];
      std::uint8_t* lumaBottom = lumaTop + picture_->linesize[0];
      std::uint8_t* u =
          picture_->data[1] + static_cast<std::ptrdiff_t>(y / 2) * picture_->linesize[1];
      std::uint8_t* v =
          picture_->data[2] + static_cast<std::ptrdiff_t>(y / 2) * picture_->linesize[2];
      for (int x = 0; x < width; x += 2) {
        const std::uint8_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
        lumaTop[x] = luma_[a];
        lumaTop[x + 1] = luma_[b];
        lumaBottom[x] = luma_[c];
        lumaBottom[x + 1] = luma_[d];
        // The sum is four values in 1/256ths, so a shift by 10 divides by 4 * 256, and 512 rounds
        // to nearest. Two pure blue and two white pixels sum to 188416, which gives 184, halfway
        // between 240 and 128.
        u[x / 2] =
            static_cast<std::uint8_t>((blue_[a] + blue_[b] + blue_[c] + blue_[d] + 512) >> 10);
        v[x / 2] = static_cast<std::uint8_t>((red_[a] + red_[b] + red_[c] + red_[d] + 512) >> 10);
      }
    }
  }

  // Takes exactly one encoder frame of samples; sound_ was allocated for frame_size, and both
  // callers pass that count.
  bool SendSound(const std::int16_t* stereoFrames, std::size_t frameCount, std::string& failure) {
    if (av_frame_make_writable(sound_) < 0) {
      failure = "out of memory";
      return false;
    }
    if (audio_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
      auto* left = reinterpret_cast<float*>(sound_->data[0]);
      auto* right = reinterpret_cast<float*>(sound_->data[1]);
      for (std::size_t i = 0; i < frameCount; ++i) {
        // Scales to [-1, 1): -32768 becomes -1.0 and 32767 falls just short of 1.0.
        left[i] = stereoFrames[2 * i] / 32768.0f;
        right[i] = stereoFrames[2 * i + 1] / 32768.0f;
      }
    } else {
      std::memcpy(sound_->data[0], stereoFrames, frameCount * 2 * sizeof(std::int16_t));
    }
    // The audio time base is 1/48000 second, so the count of frames sent so far is itself the
    // stamp.
    sound_->pts = soundFrames_;
    soundFrames_ += static_cast<std::int64_t>(frameCount);
    return Send(audio_, audioStream_, sound_, failure);
  }

  // One frame (none: the end) to its encoder, and the packets it gives to the muxer.
  bool Send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame, std::string& failure) {
    // The loop below empties the encoder after each frame, so it has room for the next one here.
    int status = avcodec_send_frame(encoder, frame);
    if (status < 0) {
      failure = "cannot encode: " + AvError(status);
      return false;
    }
    while ((status = avcodec_receive_packet(encoder, packet_)) >= 0) {
      if (encoder == video_ && packet_->duration == 0) {
        packet_->duration = kRefreshMilliseconds; // the last picture's, where nothing follows
      }
      // The muxer may change a stream's time base when the header is written, so stamps are
      // converted from the encoder's. The duration is scaled too, which is why it is set before
      // this, in milliseconds.
      av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // Takes over the packet's data and leaves the packet blank, so the same packet_ serves the
      // next round.
      status = av_interleaved_write_frame(format_, packet_);
      if (status < 0) {
        failure = "cannot write the file: " + AvError(status);
        return false;
      }
    }
    // EAGAIN means the encoder wants another frame and EOF that it is drained; both are the normal
    // ends of the loop.
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
      failure = "cannot encode: " + AvError(status);
      return false;
    }
    return true;
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  // Both streams belong to format_ and are freed with it.
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  MemoryOutput output_;
  std::int64_t lastStamp_ = AV_NOPTS_VALUE;
  // False until the tables are first filled. Without it, a first palette that is all black would
  // match the zeroed palette_ and the tables would stay empty.
  bool converted_ = false;
  std::array<Rgb, 256> palette_{};
  std::array<std::uint8_t, 256> luma_{};
  // Blue and red chroma by colour index, kept as int because the values reach 61440 and four are
  // summed.
  std::array<int, 256> blue_{}, red_{};
  std::int64_t soundFrames_ = 0;
  // Interleaved samples waiting for a whole encoder frame.
  std::vector<std::int16_t> pending_;
};

// An animated GIF: each picture as the rectangle that changed, for as long as it stands (in
// hundredths of a second, the format's unit; a picture that stands less than two of them,
// which viewers stretch, gives way to the one after it).
class GifFile : public MediaFile {
public:
  static constexpr int kShortestDelay = 2;

  ~GifFile() override {
    if (gif_ != nullptr) {
      int error = 0;
      // Closing may still write to output_, which is alive here, as members are destroyed after
      // this body.
      EGifCloseFile(gif_, &error);
    }
  }

  bool Open(int width, int height, std::string& failure) {
    int error = 0;
    // giflib keeps the address of output_ and hands it back to Write as UserData, so this object
    // must not move while the file is open.
    gif_ = EGifOpen(&output_, &GifFile::Write, &error);
    if (gif_ == nullptr) {
      failure = std::string("cannot begin the GIF: ") + GifErrorString(error);
      return false;
    }
    // Selects GIF89a, the version that has the graphics control extension carrying each picture's
    // delay.
    EGifSetGifVersion(gif_, true);
    width_ = width;
    height_ = height;
    // Only gives the buffer its size: the first picture is written whole, without a comparison
    // against these zeros.
    shown_.assign(static_cast<std::size_t>(width) * height, 0);
    return true;
  }

  bool Picture(double seconds, const ScaledPicture& picture, int firstRow, int endRow,
               std::string& failure) override {
    const int at = static_cast<int>(std::lround(seconds * 100.0));
    // WritePending clears hasPending_, so the block after this one then takes the new picture.
    // With pictures at 10, 11 and 12 hundredths, the one at 11 replaces the first but keeps its
    // start of 10, and the one at 12 causes it to be written with a delay of 2. Delays therefore
    // add up without drift.
    if (hasPending_ && at - pendingAt_ >= kShortestDelay) {
      if (!WritePending(at - pendingAt_, failure)) {
        return false;
      }
    }
    if (!hasPending_) {
      pendingAt_ = at;
      hasPending_ = true;
      pending_ = picture.indexes();
      pendingPalette_ = picture.palette();
      return true;
    }
    // Within the shortest delay of the pending one: it shows this picture instead.
    (void)firstRow;
    (void)endRow;
    pending_ = picture.indexes();
    pendingPalette_ = picture.palette();
    return true;
  }

  bool Sound(const std::int16_t*, std::size_t, std::string&) override { return true; }

  bool Finish(double seconds, std::string& bytes, std::string& failure) override {
    const int at = static_cast<int>(std::lround(seconds * 100.0));
    // The last picture has no successor, so the clip's end gives its delay, raised to the shortest
    // if the clip ends sooner.
    if (hasPending_ && !WritePending(std::max(kShortestDelay, at - pendingAt_), failure)) {
      return false;
    }
    if (!began_) {
      failure = "the clip has no picture";
      return false;
    }
    int error = 0;
    const int status = EGifCloseFile(gif_, &error);
    // Cleared so that the destructor does not close the file a second time.
    gif_ = nullptr;
    if (status != GIF_OK) {
      failure = std::string("cannot end the GIF: ") + GifErrorString(error);
      return false;
    }
    // Closing writes the GIF's end mark through Write, so the bytes are complete only after it.
    bytes = std::move(output_);
    return true;
  }

private:
  static int Write(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    return size;
  }

  // The caller frees the map; null means that it could not be allocated.
  static ColorMapObject* ColourMap(const std::array<Rgb, 256>& palette) {
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (map != nullptr) {
      for (int i = 0; i < 256; ++i) {
        map->Colors[i] = GifColorType{palette[static_cast<std::size_t>(i)].r,
                                      palette[static_cast<std::size_t>(i)].g,
                                      palette[static_cast<std::size_t>(i)].b};
      }
    }
    return map;
  }

  static bool SamePalette(const std::array<Rgb, 256>& a, const std::array<Rgb, 256>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), [](const Rgb& x, const Rgb& y) {
      return x.r == y.r && x.g == y.g && x.b == y.b;
    });
  }

  // Returns false so that callers can return its result directly. It reads gif_->Error, so the GIF
  // must still be open.
  bool Fail(const char* what, std::string& failure) {
    failure = std::string("cannot write the GIF's ") + what + ": " + GifErrorString(gif_->Error);
    return false;
  }

  // Writes the held picture with its delay in hundredths of a second. The first call also writes
  // the screen, which must come before any picture.
  bool WritePending(int delay, std::string& failure) {
    hasPending_ = false;
    if (!began_) {
      ColorMapObject* map = ColourMap(pendingPalette_);
      const int status = EGifPutScreenDesc(gif_, width_, height_, 8, 0, map);
      // giflib has copied the map into the file's state, so ours can go whether or not the call
      // succeeded.
      GifFreeMapObject(map);
      if (status != GIF_OK) {
        return Fail("screen", failure);
      }
      // Played once: a clip, not a loop that hides where it ends.
      globalPalette_ = pendingPalette_;
    }
    // The rectangle that differs from what the GIF shows already.
    int left = width_, right = -1, top = height_, bottom = -1;
    const bool samePalette = SamePalette(pendingPalette_, globalPalette_);
    if (!began_ || !samePalette) {
      left = 0, right = width_ - 1, top = 0, bottom = height_ - 1;
    } else {
      for (int y = 0; y < height_; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
          if (pending_[row + x] != shown_[row + x]) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
        }
      }
      // right is still -1 when no pixel differed. An image cannot be empty, yet the delay must be
      // written to keep the time, hence a 1 by 1 image.
      if (right < 0) {
        left = right = top = bottom = 0; // nothing changed: one pixel stands for the time
      }
    }
    began_ = true;
    GraphicsControlBlock control{};
    // Each picture stays on the screen when its time is over, so the next one needs to supply only
    // its own rectangle.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    // The extension applies to the image that follows it, so it has to be written before the image
    // descriptor.
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
        GIF_OK) {
      return Fail("timing", failure);
    }
    ColorMapObject* local = samePalette ? nullptr : ColourMap(pendingPalette_);
    const int status =
        EGifPutImageDesc(gif_, left, top, right - left + 1, bottom - top + 1, false, local);
    GifFreeMapObject(local);
    if (status != GIF_OK) {
      return Fail("picture", failure);
    }
    for (int y = top; y <= bottom; ++y) {
      // Starts at the rectangle's left edge. giflib expects exactly the rows and widths announced
      // in the descriptor, top to bottom, as the image is not interlaced.
      auto* line = pending_.data() + static_cast<std::size_t>(y) * width_ + left;
      if (EGifPutLine(gif_, line, right - left + 1) != GIF_OK) {
        return Fail("picture", failure);
      }
    }
    shown_ = pending_;
    return true;
  }

  GifFileType* gif_ = nullptr;
  std::string output_;
  int width_ = 0, height_ = 0;
  bool began_ = false;
  bool hasPending_ = false;
  int pendingAt_ = 0;
  // Palette indexes, one byte a pixel, row by row: the picture waiting for its delay, and the one
  // last written.
  std::vector<std::uint8_t> pending_, shown_;
  std::array<Rgb, 256> pendingPalette_{}, globalPalette_{};
};

// When Open fails, the half-opened writer is destroyed here and the caller gets null, with no
// object left to clean up.
std::unique_ptr<MediaFile> OpenEncodedFile(ExportFormat format, int width, int height,
                                           std::string& failure) {
  // This level holds for the whole process and not just for this file.
  av_log_set_level(AV_LOG_QUIET); // what goes wrong comes back as the failure
  if (format == ExportFormat::Gif) {
    auto file = std::make_unique<GifFile>();
    return file->Open(width, height, failure) ? std::move(file) : nullptr;
  }
  auto file = std::make_unique<FfmpegFile>();
  return file->Open(format, width, height, failure) ? std::move(file) : nullptr;
}

} // namespace
} // namespace gh

// The module's one entry (the loader finds it by this name): a file of the format, or none
// with the reason.
extern "C" __attribute__((visibility("default"))) gh::MediaFile*
gh_open_media_file(int format, int width, int height, std::string* failure) {
  // The caller owns the returned object and must delete it. failure must not be null, as it is
  // dereferenced even when all goes well.
  return gh::OpenEncodedFile(static_cast<gh::ExportFormat>(format), width, height, *failure)
      .release();
}
