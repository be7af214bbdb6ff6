// The headless host: its clock, the scripted events, the frames, sound and output it keeps.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/AudioFifo.h"
#include "host/Host.h"
#include "host/PcKeys.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Keyboard.h"
#include "platform/Vga.h"
#include "support/ScreenReader.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

using namespace test;

// Writes down every event it is handed, in order.
class EventLog : public HostInput {
public:
  // Each call becomes one string, so a test compares the whole delivery, order included, with a
  // single list. Code points and scan codes are written in decimal: 'a' arrives as "text 97".
  void OnText(char32_t codePoint) override {
    events.push_back("text " + std::to_string(codePoint));
  }
  void OnKey(std::uint8_t pcScanCode) override {
    events.push_back("key " + std::to_string(pcScanCode));
  }
  // No list expected in this file holds a "code" entry, so a key delivered by this route instead
  // of OnKey or OnText fails the comparison.
  void OnKeyCode(std::uint8_t character, std::uint8_t pcScanCode) override {
    events.push_back("code " + std::to_string(character) + " " + std::to_string(pcScanCode));
  }
  void OnBreak(bool ctrlC) override { events.push_back(ctrlC ? "ctrl+c" : "ctrl+break"); }
  void OnQuit() override { events.push_back("quit"); }
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(HeadlessHost, TimePassesOnlyWhenSleptOrAdvanced) {
  HeadlessHost host;
  EXPECT_EQ(host.MonotonicSeconds(), 0.0);
  EXPECT_EQ(host.MonotonicSeconds(), 0.0);
  // Sleep and Advance move the same clock, so their steps add up: 0.25 + 1.5 = 1.75.
  host.Sleep(0.25);
  host.Advance(1.5);
  EXPECT_DOUBLE_EQ(host.MonotonicSeconds(), 1.75);
  host.Sleep(-3.0);
  host.Advance(-1.0);
  EXPECT_DOUBLE_EQ(host.MonotonicSeconds(), 1.75) << "the clock never runs back";
}

TEST(HeadlessHost, TheTimeOfDayRunsOnFromWhereItWasSetAndWrapsAtMidnight) {
  struct Case {
    WallTime set;
    double elapsed;
    WallTime expected;
  };
  // The third case carries through every field: 9:59:59.90 plus 0.25 s is 60.15 s in the last
  // minute, which gives 10:00:00.15. The fourth passes midnight by a quarter of a second and
  // starts again from hour 0.
  const Case cases[] = {
      {{12, 34, 56, 78}, 0.0, {12, 34, 56, 78}},
      {{0, 0, 0, 0}, 0.5, {0, 0, 0, 50}},
      {{9, 59, 59, 90}, 0.25, {10, 0, 0, 15}},
      {{23, 59, 59, 50}, 0.75, {0, 0, 0, 25}},
  };
  for (const Case& c : cases) {
    HeadlessHost host;
    host.Advance(100.0); // the wall clock is anchored where it is set, not at start
    host.SetLocalTime(c.set);
    host.Advance(c.elapsed);
    WallTime t = host.LocalTime();
    EXPECT_EQ(std::vector({t.hours, t.minutes, t.seconds, t.hundredths}),
              std::vector({c.expected.hours, c.expected.minutes, c.expected.seconds,
                           c.expected.hundredths}))
        << "set " << c.set.hours << ":" << c.set.minutes << ":" << c.set.seconds << "."
        << c.set.hundredths << " plus " << c.elapsed;
  }
}

TEST(HeadlessHost, APumpDeliversEveryDueEventInScriptOrder) {
  HeadlessHost host;
  // A text is queued as one event per character, so "ab" accounts for two of the seven events.
  host.QueueText("ab");
  host.QueueKey(scan::kUp);
  // The character comes through as its code point, 233, and not as the two bytes of its UTF-8
  // form.
  host.QueueCharacter(U'\u00e9');
  host.QueueBreak(true);
  host.QueueBreak(false);
  host.QueueQuit();
  EventLog log;
  host.PumpEvents(log);
  EXPECT_EQ(log.events,
            (Events{"text 97", "text 98", "key 72", "text 233", "ctrl+c", "ctrl+break", "quit"}));
  EXPECT_EQ(host.pendingEvents(), 0u);
  host.PumpEvents(log);
  EXPECT_EQ(log.events.size(), 7u) << "nothing is delivered twice";
}

TEST(HeadlessHost, OneEventPerPumpTypesLikeAPerson) {
  HeadlessHost host;
  host.SetOneEventPerPump(true);
  host.QueueText("hi");
  host.QueueKey(scan::kEnter);
  EventLog log;
  host.PumpEvents(log);
  EXPECT_EQ(log.events, (Events{"text 104"}));
  // The limit counts characters, not QueueText calls: this pump brings the 'i', the next one
  // Enter, and the fourth finds the script empty yet still adds to pumpCount.
  host.PumpEvents(log);
  host.PumpEvents(log);
  host.PumpEvents(log);
  EXPECT_EQ(log.events, (Events{"text 104", "text 105", "key 28"}));
  EXPECT_EQ(host.pumpCount(), 4u);
}

TEST(HeadlessHost, TimedEventsWaitForTheirMomentAndHoldBackTheRest) {
  HeadlessHost host;
  host.QueueText("x");
  host.QueueKey(scan::kDown, 1.0);
  host.QueueText("y"); // due at once, but queued behind the timed key
  EventLog log;
  host.PumpEvents(log);
  EXPECT_EQ(log.events, (Events{"text 120"}));
  // One millisecond short of the key's moment. The "y" has been due since the start, but
  // delivering it now would break the script's order.
  host.Sleep(0.999);
  host.PumpEvents(log);
  EXPECT_EQ(log.events.size(), 1u);
  // The clock reaches 1.0, and a single pump delivers both the key and the "y" that waited only
  // for its turn.
  host.Sleep(0.001);
  host.PumpEvents(log);
  EXPECT_EQ(log.events, (Events{"text 120", "key 80", "text 121"}));
}

TEST(HeadlessHost, KeepsACopyOfEachPresentedFrame) {
  HeadlessHost host;
  EXPECT_FALSE(host.HasPresented());
  Vga vga;
  vga.SetMode(VideoMode::Graphics320x200);
  // Offset 321 in a mode 320 pixels wide is row 1, column 1 (1 * 320 + 1), the pixel read back
  // below.
  vga.StoreLinear(321, 44);
  host.Present(vga.View());
  vga.StoreLinear(321, 45); // later changes do not reach the copy
  // The switch changes the size and the palette too, so a frame that merely referred to the Vga
  // would no longer read 320 by 200 with colour 44 in place.
  vga.SetMode(VideoMode::Graphics640x480);
  const PresentedFrame& frame = host.lastFrame();
  EXPECT_EQ(host.presentCount(), 1u);
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 200);
  ASSERT_EQ(frame.pixels.size(), 64000u);
  EXPECT_EQ(frame.Pixel(1, 1), 44);
  EXPECT_EQ(frame.Colour(1, 1).b, DefaultPalette256()[44].b);
  EXPECT_EQ(frame.palette[44].g, DefaultPalette256()[44].g);
  host.Present(vga.View());
  EXPECT_EQ(host.presentCount(), 2u);
  EXPECT_EQ(host.lastFrame().width, 640);
  EXPECT_EQ(host.lastFrame().palette[44].g, 0) << "mode 12h's palette has no entry 44";
}

TEST(HeadlessHost, CapturesSoundStandardOutputAndOnlyTheEnvironmentItIsGiven) {
  HeadlessHost host;
  EXPECT_EQ(host.AudioRate(), 48000);
  const std::int16_t first[] = {1, -1, 2, -2};
  const std::int16_t second[] = {300, -300};
  // Lengths are given in frames of two samples, left and right: 2 frames are the four values of
  // first, and with the one of second the capture holds 3 frames in 6 samples.
  host.PlayAudio(first, 2);
  host.PlayAudio(second, 1);
  EXPECT_EQ(host.capturedAudio(), (std::vector<std::int16_t>{1, -1, 2, -2, 300, -300}));
  EXPECT_EQ(host.capturedAudioFrames(), 3u);
  host.QueueAudio(second, 1);
  EXPECT_EQ(host.deviceAudio().size() % 2, 0u);
  // Only the last frame is compared, which leaves open what the device's record holds before it.
  EXPECT_EQ(std::vector<std::int16_t>(host.deviceAudio().end() - 2, host.deviceAudio().end()),
            (std::vector<std::int16_t>{300, -300}))
      << "what is queued on the device is kept too";
  host.SetAudioBacklog(4800);
  EXPECT_EQ(host.QueuedAudioFrames(), 4800u);
  host.SetAudioRate(0);
  EXPECT_EQ(host.AudioRate(), 0);

  host.WriteStandardOutput("\r\nOverflow");
  host.WriteStandardOutput(" in module");
  EXPECT_EQ(host.standardOutput(), "\r\nOverflow in module");
  EXPECT_FALSE(host.ConsoleIsTerminal());
  host.SetConsoleIsTerminal(true);
  EXPECT_TRUE(host.ConsoleIsTerminal());

  EXPECT_EQ(host.Environment("PATH"), std::nullopt) << "the process environment stays out";
  host.SetEnvironment("BLASTER", "A220 D1");
  EXPECT_EQ(host.Environment("BLASTER"), "A220 D1");
  host.UnsetEnvironment("BLASTER");
  EXPECT_EQ(host.Environment("BLASTER"), std::nullopt);
}

// The audio device plays like a sound card: a buffer at a time, on a clock of its own that
// may run fast or slow, gliding over a queue that runs out, closed by StopAudio.
TEST(HeadlessHost, TheAudioDeviceTakesItsBuffersOnItsOwnClock) {
  for (double clock : {1.0, 1.05, 0.95}) {
    HeadlessHost host;
    host.PlayAudioOnDevice(clock, 500);
    EXPECT_FALSE(host.audioDeviceOpen());
    std::vector<std::int16_t> tone(2 * 48000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      // The index runs over samples, two to a frame, so the square wave turns every 50 frames, and
      // both sides of a frame always get the same value.
      tone[i] = static_cast<std::int16_t>(i % 200 < 100 ? 8000 : -8000);
    }
    host.QueueAudio(tone.data(), 48000);
    EXPECT_TRUE(host.audioDeviceOpen());
    EXPECT_EQ(host.playedAudioFrames(), 500u) << "the first buffer at once";
    EXPECT_EQ(host.QueuedAudioFrames(), 48000u) << "what is left of it counts as queued";
    host.Advance(0.5);
    // On the clock of 1.05 half a second takes 25200 frames. The device fetches whole buffers of
    // 500, so the played count may run up to two buffers past that figure, while the queued count
    // follows the clock to within 2 frames.
    const double played = 0.5 * 48000 * clock;
    EXPECT_NEAR(static_cast<double>(host.playedAudioFrames()), played + 500, 500) << clock;
    EXPECT_NEAR(static_cast<double>(host.QueuedAudioFrames()), 48000 - played, 2) << clock;
    // Frame 1000 opens the third buffer, fetched two buffer periods after the first: 1000 / 48000
    // s, about 0.0208 s, on the exact clock.
    EXPECT_EQ(host.PlayedAt(1000), 2 * 500 / (48000 * clock)) << clock;
    EXPECT_EQ(host.audioUnderruns(), 0u);

    // At 1.5 s even the slow clock has asked for 68400 frames, well over the 48000 queued, so all
    // three clocks run dry, and the one gap counts as one underrun.
    host.Advance(1.0); // the queue runs out in the middle of the tone: a glide, then silence
    EXPECT_EQ(host.audioUnderruns(), 1u);
    const auto& out = host.playedAudio();
    // The last queued frame, 47999, is played unaltered; the glide begins with the frame after it.
    EXPECT_EQ(out[2 * 48000 - 2], tone[2 * 48000 - 2]);
    for (std::size_t k = 48000; k < 48000 + AudioFifo::kFadeFrames; ++k) {
      EXPECT_LE(std::abs(out[2 * k]), std::abs(out[2 * k - 2])) << "gliding down at " << k;
    }
    EXPECT_EQ(out.back(), 0);

    host.StopAudio();
    EXPECT_FALSE(host.audioDeviceOpen());
    EXPECT_EQ(host.QueuedAudioFrames(), 0u);
    const std::size_t before = host.playedAudioFrames();
    host.Advance(1.0);
    EXPECT_EQ(host.playedAudioFrames(), before) << "a closed device plays nothing";
    host.QueueAudio(tone.data(), 10);
    EXPECT_EQ(host.audioDeviceOpenings(), 2u);
    // Twice the frame count is the index of the first left sample after reopening.
    EXPECT_EQ(host.playedAudio()[2 * before], tone[0]) << "reopened, it starts on the queue";
  }
}

TEST(AudioFifo, FadeOutEndRampsTheLastFramesToSilenceAndKeepsTheRest) {
  struct Case {
    std::size_t queued, fade;
  };
  // A queue longer than the fade, one shorter than it, and an empty one.
  for (const Case c : {Case{100, 40}, Case{30, 40}, Case{0, 40}}) {
    SCOPED_TRACE(c.queued);
    std::vector<std::int16_t> loud(2 * c.queued, 20000);
    AudioFifo fifo;
    fifo.Push(loud.data(), c.queued);
    fifo.FadeOutEnd(c.fade);
    EXPECT_EQ(fifo.size(), c.queued) << "nothing dropped";
    // Ten frames more than were queued are pulled, so the read runs past the end, where a queue
    // cut off while loud would count an underrun.
    std::vector<std::int16_t> out(2 * (c.queued + 10));
    fifo.Pull(out.data(), c.queued + 10);
    // The fade is cut to the queue's length: 100 frames with a fade of 40 stay loud up to frame
    // 60, while 30 frames fade from frame 0, which has no frame before it to compare with.
    const std::size_t fadeFrom = c.queued - std::min(c.queued, c.fade);
    for (std::size_t k = 0; k < c.queued; ++k) {
      if (k < fadeFrom) {
        EXPECT_EQ(out[2 * k], 20000) << k;
      } else if (k > 0) {
        EXPECT_LT(out[2 * k], out[2 * k - 2]) << "falling at " << k;
      }
      EXPECT_EQ(out[2 * k + 1], out[2 * k]) << "both sides";
    }
    // With an empty queue the index below would wrap round and the divisor would be zero.
    if (c.queued > 0) {
      // The last frame may be at most one step of an even ramp, with 1 for rounding: 20000 / 40 +
      // 1 = 501 for the long queue, 667 for the short one.
      EXPECT_LE(out[2 * (c.queued - 1)], 20000 / static_cast<int>(std::min(c.queued, c.fade)) + 1);
    }
    EXPECT_EQ(fifo.underruns(), 0u) << "ends on silence: nothing to glide over";
  }
}

// The headless host behind the emulated PC: scripted keys reach the keyboard buffer, and
// frames reach the host no more often than its refresh rate allows.
TEST(HeadlessHost, DrivesAMachine) {
  TestMachine pc;
  pc.host.QueueKey(scan::kUp);
  pc.host.QueueText("A");
  pc.machine.Service();
  // A key without a character has 0 in the first field and its scan code in the second; typed text
  // is the other way round.
  EXPECT_EQ(pc.machine.keyboard().Take(), (KeyCode{0, scan::kUp}));
  EXPECT_EQ(pc.machine.keyboard().Take(), (KeyCode{'A', 0}));
  EXPECT_TRUE(pc.host.HasPresented());

  // Longer than one refresh at 60 a second (about 0.0167 s), so the next change can go out at
  // once.
  pc.RunFor(0.02);
  const auto presents = pc.host.presentCount();
  pc.vga().DrawCell(1, 1, 'x', 2);
  pc.machine.IdleBriefly();
  EXPECT_EQ(pc.host.presentCount(), presents + 1);
  pc.vga().DrawCell(1, 2, 'y', 2);
  pc.machine.IdleBriefly();
  EXPECT_EQ(pc.host.presentCount(), presents + 1) << "at most one frame per display frame";
  // This moves the host's clock alone, so the emulated display has not reached its next frame and
  // 'y' stays held back; RunFor below lets it through.
  pc.host.Advance(0.02);
  pc.machine.Service();
  EXPECT_EQ(pc.host.presentCount(), presents + 1) << "the host's time is not the machine's";
  pc.RunFor(0.02);
  EXPECT_EQ(pc.host.presentCount(), presents + 2) << "the held-back change comes next frame";
  EXPECT_EQ(ReadRow(pc.host.lastFrame(), 1).substr(0, 3), "xy ");
}

} // namespace
} // namespace gh
