// The window's scoreboard: a ticket at the start, each game offered at its end, F5 sends it;
// all of it on a thread of its own, so that the game never waits on the network.
// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/Scoreboard.h"

namespace gh {

class GameSender {
public:
  // tell says a line on the window for so many seconds; it is called from the sender's thread.
  using Tell = std::function<void(const std::string& text, double seconds)>;
  // Takes a ticket in the background at once.
  GameSender(const std::string& url, Tell tell);
  // Ends what is under way at once (a request in flight is cut) and waits for the thread.
  ~GameSender();
  GameSender(const GameSender&) = delete;
  GameSender& operator=(const GameSender&) = delete;

  // A game has ended: its replay is the one F5 sends, and the window says so.
  void Offer(std::string replay);
  // F5: sends the game offered, once.
  void SendOffered();

  static constexpr double kOfferSeconds = 6.0;
  static constexpr double kVerdictSeconds = 8.0;

private:
  void Run();
  void Queue(std::function<void()> job);

  Scoreboard board_;
  Tell tell_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<bool> stop_{false};
  // Guarded by lock_: the ticket once taken, the game offered and whether one is being sent.
  std::optional<std::string> ticket_;
  std::optional<std::string> offered_;
  bool sending_ = false;
  std::thread thread_;
};

} // namespace gh
