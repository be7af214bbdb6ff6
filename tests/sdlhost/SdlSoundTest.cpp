// The window's sound at the volume keys' level, and the volume it starts with.
// SPDX-License-Identifier: MIT
#include "host/sdl/SdlSound.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gh {
namespace {

// Three stereo frames, six samples, with both ends of the 16-bit range and a 1, the smallest level
// above silence.
const std::vector<std::int16_t> kFrames = {32767, -32768, 1000, -999, 20000, 1};

// AtVolume counts frames, so it is given 3, while the copy takes all 6 samples. The pointer it
// returns may be kFrames itself, as at full volume.
std::vector<std::int16_t> AsQueued(SdlSound& sound) {
  const std::int16_t* samples = sound.AtVolume(kFrames.data(), kFrames.size() / 2);
  return std::vector<std::int16_t>(samples, samples + kFrames.size());
}

// The volume keys in turn: what the window says after each, the volume, and whether what
// goes to the device is the game's sound as it is, quieter, or silence.
TEST(SdlSound, VolumeKeysSayWhatTheyDidAndTheDeviceGetsTheSoundAtThatVolume) {
  enum class Heard { AsMade, Quieter, Silence };
  enum class Press { Mute, Down, Up };
  struct Step {
    Press press;
    std::string says;
    int volume;
    Heard heard;
  };
  const Step steps[] = {
      {Press::Up, "Volume 100% (0 dB)", 100, Heard::AsMade},
      {Press::Mute, "Muted", 100, Heard::Silence},
      {Press::Mute, "Volume 100% (0 dB)", 100, Heard::AsMade},
      {Press::Down, "Volume 90% (-4 dB)", 90, Heard::Quieter},
      {Press::Mute, "Muted", 90, Heard::Silence},
      // A step ends the mute, from the volume it had.
      {Press::Down, "Volume 80% (-8 dB)", 80, Heard::Quieter},
      {Press::Mute, "Muted", 80, Heard::Silence},
      {Press::Up, "Volume 90% (-4 dB)", 90, Heard::Quieter},
      {Press::Up, "Volume 100% (0 dB)", 100, Heard::AsMade},
  };
  SdlSound sound;
  EXPECT_EQ(sound.AtVolume(kFrames.data(), kFrames.size() / 2), kFrames.data())
      << "at full volume the frames go as they are, with no copy";
  int at = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << at++);
    const std::string says = step.press == Press::Mute
                                 ? sound.ToggleMute()
                                 : sound.StepVolume(step.press == Press::Up ? 1 : -1);
    EXPECT_EQ(says, step.says);
    EXPECT_EQ(sound.volume(), step.volume);
    const std::vector<std::int16_t> queued = AsQueued(sound);
    for (std::size_t i = 0; i < kFrames.size(); ++i) {
      const int made = kFrames[i], sent = queued[i];
      switch (step.heard) {
      case Heard::AsMade: EXPECT_EQ(sent, made) << i; break;
      case Heard::Silence: EXPECT_EQ(sent, 0) << i; break;
      case Heard::Quieter:
        EXPECT_LT(std::abs(sent), std::abs(made)) << i;
        // Zero passes as either sign, because a 1 made quieter can only be sent as 0.
        EXPECT_GE(sent * made, 0) << "the same sign, " << i;
        break;
      }
    }
  }
}

TEST(SdlSound, TheVolumeLeftLastTimeIsTheOneItStartsWith) {
  SdlSound sound;
  sound.SetVolume(50);
  // Ten percent is 4 dB here, so 50% is 20 dB down, a tenth of the level: 20000 becomes 2000 and 1
  // becomes 0.
  EXPECT_EQ(AsQueued(sound), (std::vector<std::int16_t>{3276, -3277, 100, -99, 2000, 0}));
  EXPECT_EQ(sound.StepVolume(1), "Volume 60% (-16 dB)");
}

} // namespace
} // namespace gh
