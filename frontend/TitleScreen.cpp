// The title picture loaded from its memory-image file into the frame buffer, with its sound.
// SPDX-License-Identifier: MIT
#include "frontend/TitleScreen.h"

#include <array>
#include <cstdint>

#include "platform/Machine.h"
#include "platform/PhysicalMemory.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
#include "runtime/ScreenText.h"
#include "sound/Sounds.h"

namespace gh {

// Where loading the title picture raises its error, as the fatal report shows it (SSSS:OOOO).
namespace place {
constexpr ErrorPlace kShortPicture{0x4000, 0x0120};
} // namespace place

namespace {

constexpr std::size_t kHeaderSize = 7;
constexpr std::size_t kChunkSize = 4096;

std::uint16_t Word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

} // namespace

void LoadPicture(Console& console, FileChannels& channels, const std::string& fileName) {
  int channel = channels.LowestFree();
  channels.Open(channel, fileName, FileMode::Input);

  std::array<std::uint8_t, kHeaderSize> header{};
  if (channels.Read(channel, header.data(), header.size()) < header.size()) {
    channels.Close(channel);
    throw RuntimeError(ErrorCode::BadFileMode, place::kShortPicture, fileName);
  }
  // The marker byte is ignored; the data goes to segment * 16 + offset onwards.
  std::uint32_t address = static_cast<std::uint32_t>(Word(&header[1])) * 16 + Word(&header[3]);
  std::size_t length = Word(&header[5]);

  PhysicalMemory& memory = console.machine().memory();
  std::array<std::uint8_t, kChunkSize> chunk{};
  std::size_t done = 0;
  while (done < length) {
    std::size_t wanted = std::min(chunk.size(), length - done);
    std::size_t got = channels.Read(channel, chunk.data(), wanted);
    // Into memory as the program reads it there; the part that lands in the VGA window
    // is the picture.
    for (std::size_t i = 0; i < got; ++i, ++address) {
      memory.Write(address, chunk[i]);
    }
    done += got;
    if (got < wanted) {
      channels.Close(channel);
      throw RuntimeError(ErrorCode::BadFileMode, place::kShortPicture, fileName);
    }
  }
  channels.Close(channel);
}

void TitleScreen(Console& console, FileChannels& channels, Sounds& sounds) {
  LoadPicture(console, channels, "Sprite00.Pic");
  PlaySound(sounds, sound::kTitle);
  WaitForAnyKey(console);
}

} // namespace gh
