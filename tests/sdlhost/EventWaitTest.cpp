// The window host's wait for events, asleep or napping: an event ends it, due looks on time.
// SPDX-License-Identifier: MIT
#include "host/sdl/EventWait.h"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "DummyVideo.h"

namespace gh {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

SDL_Event UserEvent(int code) {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  event.user.code = code;
  return event;
}

// Puts events in the queue from another thread a while after the start, all at once, as a
// window system does.
class LateEvents {
public:
  LateEvents(milliseconds after, std::vector<int> codes)
      : thread_([after, codes] {
          std::this_thread::sleep_for(after);
          std::vector<SDL_Event> events;
          for (int code : codes) {
            events.push_back(UserEvent(code));
          }
          SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_ADDEVENT,
                         SDL_FIRSTEVENT, SDL_LASTEVENT);
        }) {}
  ~LateEvents() { thread_.join(); }
  LateEvents(const LateEvents&) = delete;
  LateEvents& operator=(const LateEvents&) = delete;

private:
  std::thread thread_;
};

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Both ways of waiting: asleep in SDL until the event, and napping between looks. (Only a
// real window system leaves SDL's end-of-poll marker in front of the event that ended the
// wait; tests/desktop shows that key reaching the next pump.)
class EventWaitTest : public testing::TestWithParam<bool> {
protected:
  // The new window's own events go first.
  void SetUp() override {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
  }

  test::DummyVideo video;
  EventWait wait{GetParam()};
};

TEST_P(EventWaitTest, AnEventEndsTheWaitAndTheVeryNextPollTakesIt) {
  SDL_Event event;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto start = SteadyClock::now();
    bool came = false;
    {
      LateEvents late(milliseconds(40), {round});
      came = wait.ForEvent(
          5.0, [](SteadyClock::time_point) { return std::nullopt; }, [] {});
    }
    EXPECT_TRUE(came);
    EXPECT_LT(SecondsSince(start), 2.0) << "ended by the event, not by the time";
    ASSERT_EQ(SDL_PollEvent(&event), 1) << "left queued for the next poll";
    EXPECT_EQ(event.type, static_cast<Uint32>(SDL_USEREVENT));
    EXPECT_EQ(event.user.code, round);
    EXPECT_EQ(SDL_PollEvent(&event), 0);
  }
}

// What is due on the window meanwhile is looked at on time, and the wait goes on after it.
TEST_P(EventWaitTest, WithoutAnEventTheWholeTimePassesWithALookWheneverOneIsDue) {
  const auto start = SteadyClock::now();
  std::vector<double> looks;
  const bool came = wait.ForEvent(
      0.2,
      [start](SteadyClock::time_point now) -> std::optional<SteadyClock::duration> {
        const auto next = start + milliseconds(50) * ((now - start) / milliseconds(50) + 1);
        return next - now;
      },
      [&] { looks.push_back(SecondsSince(start)); });
  const double waited = SecondsSince(start);
  EXPECT_FALSE(came);
  EXPECT_GE(waited, 0.2);
  ASSERT_GE(looks.size(), 4u);
  EXPECT_LT(looks.front(), 0.15) << "the first due moment was looked at before the end";
}

TEST(EventWaitWhile, EveryEventIsHandedOverAndThoseBehindTheLastOneToo) {
  test::DummyVideo video;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
  }
  const EventWait wait;
  std::vector<int> handled;
  int refreshes = 0;
  {
    // The first event ends the hold; two more came with it.
    LateEvents late(milliseconds(50), {1, 2, 3});
    wait.While([&] { return handled.empty(); },
               [](SteadyClock::time_point) {
                 return std::optional<SteadyClock::duration>(milliseconds(10));
               },
               [&](SteadyClock::time_point) { ++refreshes; },
               [&](const SDL_Event& event) {
                 if (event.type == SDL_USEREVENT) {
                   handled.push_back(event.user.code);
                 }
               });
  }
  EXPECT_GE(refreshes, 2) << "the window kept up to date while waiting";
  EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(SDL_PollEvent(&event), 0);
}

INSTANTIATE_TEST_SUITE_P(AsleepAndNapping, EventWaitTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Asleep" : "Napping";
                         });

} // namespace
} // namespace gh
