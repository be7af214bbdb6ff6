// The checkpoint file watched from outside while the real program plays in a real window at
// the fastest speed that checkpoints and the slowest poll rate: every write of Tmp.Dat is on
// the disk at its own poll's moment, not held back to the next move.
// SPDX-License-Identifier: MIT
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RunningGame.h"
#include "XSession.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The slowest poll rate GLIMMERHUNTER_POLL_RATE takes: a poll a second.
constexpr double kPollSeconds = 1.0;
// The fastest speed that checkpoints (1 or less moves at every step and never does): a move
// every second poll, and a checkpoint on the poll after every second move, a poll before the
// move after it.
constexpr const char* kSpeed = "2\r\n";
// Events of one write (its changes and its close) come within this of its first.
constexpr auto kOneWrite = 200ms;

double SecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The moments Tmp.Dat was written in a folder, as inotify tells them: a file closed after
// writing, or one renamed into its place (the first write makes it whole beside it).
class WriteWatch {
public:
  explicit WriteWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0)
        << std::strerror(errno);
    thread_ = std::thread([this] { Run(); });
  }
  ~WriteWatch() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::vector<SteadyClock::time_point> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

private:
  void Run() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) {
        continue;
      }
      const auto now = SteadyClock::now();
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || std::strcmp(event->name, "Tmp.Dat") != 0) {
          continue;
        }
        std::lock_guard lock(mutex_);
        if (writes_.empty() || now - writes_.back() > kOneWrite) {
          writes_.push_back(now);
        }
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SteadyClock::time_point> writes_;
};

TEST(CheckpointTiming, AtTheFastestSpeedAndSlowestPollEachCheckpointIsOnDiskAtItsPoll) {
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  RunningGame game(
      session, {},
      RunningGame::Setup{
          .prepare = [](const fs::path& folder) { WriteBytes(folder / "Speed.Dat", kSpeed); },
          .environment = {{"GLIMMERHUNTER_POLL_RATE", "1"}}});
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu());
  ASSERT_TRUE(game.Key("Return")); // Start Game
  std::optional<CellPlace> face, diamond;
  ASSERT_TRUE(WaitFor(15.0, [&] {
    auto picture = game.Picture();
    face = picture ? FindColour(*picture, kFaceColour) : std::nullopt;
    diamond = picture ? FindColour(*picture, kDiamondColour) : std::nullopt;
    return face && diamond;
  }));
  // Along the row to the farther wall, unless the diamond lies that way: a pickup would
  // change the speed.
  const bool diamondOnTheRow = diamond->row == face->row;
  const bool right = diamondOnTheRow ? diamond->column < face->column : face->column <= 40;
  WriteWatch watch(game.folder());
  ASSERT_TRUE(game.Key(right ? "Right" : "Left"));

  // Each move as the window shows it: the face in a new cell.
  std::vector<SteadyClock::time_point> moves;
  const auto end = SteadyClock::now() + 17s;
  while (SteadyClock::now() < end) {
    auto picture = game.Picture();
    const auto now = SteadyClock::now();
    auto at = picture ? FindColour(*picture, kFaceColour) : std::nullopt;
    if (at && at->column != face->column) {
      moves.push_back(now);
      face = at;
    }
    std::this_thread::sleep_for(5ms);
  }
  const std::vector<SteadyClock::time_point> writes = watch.writes();
  ASSERT_TRUE(game.Key("Escape"));

  ASSERT_GE(moves.size(), 6u) << "the face hardly moved";
  ASSERT_GE(writes.size(), 3u) << "hardly a checkpoint written";
  // The moves keep the pace of two polls.
  for (std::size_t i = 1; i < moves.size(); ++i) {
    EXPECT_NEAR(SecondsBetween(moves[i - 1], moves[i]), 2 * kPollSeconds, kPollSeconds / 2)
        << "move " << i;
  }
  // A checkpoint's moment is the poll after a move: each write comes a poll after the move
  // before it and a poll before the next, within half a poll; one held back to the next
  // move would come with it, a poll late.
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i + 1));
    std::optional<SteadyClock::time_point> before, after;
    for (const auto& move : moves) {
      if (move <= writes[i]) {
        before = move;
      } else if (!after) {
        after = move;
      }
    }
    ASSERT_TRUE(before) << "a write before the first move";
    EXPECT_NEAR(SecondsBetween(*before, writes[i]), kPollSeconds, kPollSeconds / 2);
    if (after) {
      EXPECT_NEAR(SecondsBetween(writes[i], *after), kPollSeconds, kPollSeconds / 2);
    }
    if (i > 0) {
      EXPECT_NEAR(SecondsBetween(writes[i - 1], writes[i]), 4 * kPollSeconds, kPollSeconds / 2);
    }
  }
}

} // namespace
} // namespace gh::test
