// The window's scoreboard on its own thread.
// SPDX-License-Identifier: MIT
#include "app/GameSender.h"

#include <cstdio>

namespace gh {
namespace {

// A line on standard error, as the program writes its others.
void Diagnose(const std::string& message) {
  std::fputs(("glimmerhunter: " + message + "\n").c_str(), stderr);
}

} // namespace

GameSender::GameSender(const std::string& url, Tell tell)
    : board_(url), tell_(std::move(tell)), thread_([this] { Run(); }) {
  // Queued before any game can be, and Run takes jobs in order on one thread, so the ticket
  // request has ended before the first game is sent.
  Queue([this] {
    std::string failure;
    std::optional<std::string> ticket = board_.TakeTicket(failure);
    if (!ticket) {
      // The game is sent without one then: it counts, but not as a live run.
      if (!stop_) {
        Diagnose("no scoreboard ticket: " + failure);
      }
      return;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    ticket_ = std::move(ticket);
  });
}

GameSender::~GameSender() {
  {
    // Setting stop_ under the lock keeps Run from missing it between testing its condition and
    // falling asleep. Jobs still waiting are dropped; join() waits for the running one.
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void GameSender::Queue(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void GameSender::Run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) {
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with lock_ released, since jobs take it themselves and Queue must not wait for a slow
    // one.
    job();
  }
}

void GameSender::Offer(std::string replay) {
  {
    // A newer game replaces one that was never sent.
    const std::lock_guard<std::mutex> hold(lock_);
    offered_ = std::move(replay);
  }
  tell_("F5 sends this game to the scoreboard", kOfferSeconds);
}

void GameSender::SendOffered() {
  std::string replay;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (sending_) {
      tell_("Still sending the last game", GameSender::kOfferSeconds);
      return;
    }
    if (!offered_) {
      tell_("No game to send yet: play one first", GameSender::kOfferSeconds);
      return;
    }
    replay = std::move(*offered_);
    // A moved-from optional still holds a value, so reset() is what marks the offer as taken.
    offered_.reset();
    sending_ = true;
  }
  tell_("Sending to the scoreboard...", kVerdictSeconds);
  Queue([this, replay = std::move(replay)] {
    std::optional<std::string> ticket;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      // Copied, not used up: later games are sent with the same ticket.
      ticket = ticket_;
    }
    const SendOutcome outcome = board_.Send(
        replay, ticket,
        [this](const std::string& state) { tell_("Scoreboard: " + state, kVerdictSeconds); },
        stop_);
    // sending_ may stay true here, as Run leaves at its next look at stop_.
    if (stop_) {
      return;
    }
    if (outcome.kind == SendOutcome::Kind::Unreachable) {
      Diagnose("the game was not sent: " + outcome.failure);
    }
    {
      const std::lock_guard<std::mutex> hold(lock_);
      sending_ = false;
      // A game that did not reach the scoreboard can be sent again.
      if (outcome.kind == SendOutcome::Kind::Unreachable && !offered_) {
        offered_ = replay;
      }
    }
    tell_(outcome.Said(), kVerdictSeconds);
  });
}

} // namespace gh
