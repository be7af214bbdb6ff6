// SPDX-License-Identifier: MIT
#include "MediaReader.h"

#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <gif_lib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace gh::test {
namespace {

// Turns finished media files into plain values that tests can compare. DecodeVideo opens one
// Decoder for pictures and one for sound, hands them their packets in file order and drains both
// at the end. DecodeGif paints the images onto one canvas of colour indexes, and ReadWav takes its
// fields from fixed offsets. A GIF or WAV that cannot be read comes back with read still false, a
// video that cannot be opened with empty codec names.
struct Decoder {
  AVCodecContext* context = nullptr;
  int stream = -1;
  ~Decoder() { avcodec_free_context(&context); }
  bool Open(AVFormatContext* format, AVMediaType type) {
    stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (stream < 0) {
      return false;
    }
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    context = avcodec_alloc_context3(codec);
    // Copies the parameters, so the context does not depend on the container, which DecodeVideo
    // closes before the decoders are destroyed.
    avcodec_parameters_to_context(context, parameters);
    // Tells the decoder the unit of the packets' timestamps, which it cannot learn from the
    // packets alone.
    context->pkt_timebase = format->streams[stream]->time_base;
    return avcodec_open2(context, codec, nullptr) == 0;
  }
};

} // namespace

DecodedVideo DecodeVideo(const std::filesystem::path& file, const std::vector<double>& moments) {
  DecodedVideo decoded;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) != 0) {
    return decoded;
  }
  avformat_find_stream_info(format, nullptr);
  Decoder video, audio;
  // Both streams are required: a file with pictures but no sound gives the same empty result as
  // one that does not open.
  if (!video.Open(format, AVMEDIA_TYPE_VIDEO) || !audio.Open(format, AVMEDIA_TYPE_AUDIO)) {
    avformat_close_input(&format);
    return decoded;
  }
  decoded.videoCodec = avcodec_get_name(video.context->codec_id);
  decoded.audioCodec = avcodec_get_name(audio.context->codec_id);
  decoded.width = video.context->width;
  decoded.height = video.context->height;
  decoded.soundRate = audio.context->sample_rate;
  // Entry i belongs to moments[i] and stays empty if no picture comes at or before that moment.
  decoded.picturesAt.resize(moments.size());
  const AVRational videoTime = format->streams[video.stream]->time_base;
  SwsContext* toRgb = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](Decoder& decoder, bool isVideo) {
    // Takes out every frame that is ready, since one packet can yield none or several and a full
    // decoder refuses further input.
    while (avcodec_receive_frame(decoder.context, frame) == 0) {
      if (isVideo) {
        // Timestamps count units of the stream's time base: 40 at 1/1000 is 0.04 s.
        const double at = static_cast<double>(frame->best_effort_timestamp) * av_q2d(videoTime);
        decoded.pictureSeconds.push_back(at);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
        bool wanted = false;
        for (std::size_t i = 0; i < moments.size(); ++i) {
          // The small allowance forgives rounding: a picture at 0.50005 still counts for moment
          // 0.5, one at 0.5002 does not. Pictures that no moment can use skip the conversion.
          wanted = wanted || at <= moments[i] + 1e-4;
        }
        if (wanted) {
          // The size stays the same and only the pixel format changes. The context is reused until
          // the size or format differs, and is freed once after draining.
          toRgb = sws_getCachedContext(
              toRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
              frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
          std::uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
          const int strides[4] = {frame->width * 3, 0, 0, 0};
          sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
          for (std::size_t i = 0; i < moments.size(); ++i) {
            if (at <= moments[i] + 1e-4) {
              // Later pictures overwrite earlier ones: with pictures at 0, 0.2, 0.4 and 0.6,
              // moment 0.5 ends with the one at 0.4.
              decoded.picturesAt[i] = rgb; // the latest picture up to that moment
            }
          }
        }
      } else {
        const int channels = frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
          float sum = 0.0f;
          for (int c = 0; c < channels; ++c) {
            // Planar floats have one plane per channel; the other two formats interleave, so in
            // stereo the right side of sample 5 is at index 11. Dividing by 32768 brings 16-bit
            // values to the floats' scale, 16384 becoming 0.5.
            switch (frame->format) {
            case AV_SAMPLE_FMT_FLTP: sum += reinterpret_cast<float*>(frame->data[c])[i]; break;
            case AV_SAMPLE_FMT_FLT:
              sum += reinterpret_cast<float*>(frame->data[0])[i * channels + c];
              break;
            case AV_SAMPLE_FMT_S16:
              sum += reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + c] / 32768.0f;
              break;
            default: break;
            }
          }
          decoded.sound.push_back(sum / static_cast<float>(channels));
        }
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) == 0) {
    Decoder& decoder = packet->stream_index == video.stream ? video : audio;
    // The choice above falls back to audio for any other stream, so this test keeps subtitles and
    // the like away from it.
    if (packet->stream_index == video.stream || packet->stream_index == audio.stream) {
      avcodec_send_packet(decoder.context, packet);
      take(decoder, &decoder == &video);
    }
    av_packet_unref(packet);
  }
  // A null packet starts draining. Without it the frames a decoder still holds back would be
  // missing from the end.
  avcodec_send_packet(video.context, nullptr);
  take(video, true);
  avcodec_send_packet(audio.context, nullptr);
  take(audio, false);
  sws_freeContext(toRgb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return decoded;
}

DecodedGif DecodeGif(const std::filesystem::path& file) {
  DecodedGif decoded;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (gif == nullptr) {
    return decoded;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return decoded;
  }
  decoded.width = gif->SWidth;
  decoded.height = gif->SHeight;
  decoded.images = gif->ImageCount;
  decoded.last.assign(static_cast<std::size_t>(gif->SWidth) * gif->SHeight, 0);
  const ColorMapObject* map = gif->SColorMap;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      decoded.hundredths += control.DelayTime;
    }
    const GifImageDesc& place = image.ImageDesc;
    for (int y = 0; y < place.Height; ++y) {
      // Rows are copied one by one because an image may be narrower than the canvas. On a canvas
      // 10 wide, row 1 of an image at left 2, top 3 starts at (3 + 1) * 10 + 2 = 42.
      std::memcpy(&decoded.last[static_cast<std::size_t>(place.Top + y) * gif->SWidth + place.Left],
                  image.RasterBits + static_cast<std::size_t>(y) * place.Width,
                  static_cast<std::size_t>(place.Width));
    }
    // An image's own colours win over the shared ones. After the loop, map belongs to the last
    // image.
    map = place.ColorMap != nullptr ? place.ColorMap : gif->SColorMap;
  }
  for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i) {
    decoded.palette[static_cast<std::size_t>(i)] =
        Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
  }
  decoded.read = true;
  DGifCloseFile(gif, &error);
  return decoded;
}

WavSound ReadWav(const std::filesystem::path& file) {
  WavSound sound;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // Little-endian, through unsigned char so that high bytes are not sign-extended: 0x80 0xBB gives
  // 48000.
  auto at16 = [&](std::size_t i) {
    return static_cast<int>(static_cast<unsigned char>(bytes[i]) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  auto at32 = [&](std::size_t i) {
    return static_cast<std::uint32_t>(at16(i)) | (static_cast<std::uint32_t>(at16(i + 2)) << 16);
  };
  // The length is tested first, so the fixed offsets below it exist. Only a 16-byte format chunk
  // directly followed by the data passes, with both sizes exact: a 48-byte file must state 40 and
  // 4.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 ||
      bytes.compare(8, 8, "WAVEfmt ") != 0 || bytes.compare(36, 4, "data") != 0 ||
      at32(4) != bytes.size() - 8 || at32(40) != bytes.size() - 44) {
    return sound;
  }
  sound.channels = at16(22);
  sound.rate = static_cast<int>(at32(24));
  sound.bits = at16(34);
  sound.samples.resize((bytes.size() - 44) / 2);
  std::memcpy(sound.samples.data(), bytes.data() + 44, sound.samples.size() * 2);
  sound.read = true;
  return sound;
}

} // namespace gh::test
