// The scoreboard's client: a ticket, a replay sent, its state asked until it is settled.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace gh {

// The fields of a flat JSON object, each as its text (a string unescaped, a number or a word
// as written); none when the text is no JSON object. Nested values are left out.
std::optional<std::map<std::string, std::string>> ReadJsonObject(const std::string& text);

// Why a scoreboard address will not do ("" when it does): http:// or https://, a host.
std::string ScoreboardAddressProblem(const std::string& url);

// Where a sent replay got to.
struct SendOutcome {
  enum class Kind {
    Counted,     // rank holds its place on the board
    Refused,     // reason says why, as the server put it
    Unreachable, // failure says why: no answer, an error, an answer that is none of its
  };
  Kind kind = Kind::Unreachable;
  long rank = 0;
  std::string reason;
  std::string failure;
  // The line for the window's message line.
  std::string Said() const;
};

class Scoreboard {
public:
  explicit Scoreboard(std::string url);

  // A ticket for a live run; none (with the failure) when the server gives none.
  std::optional<std::string> TakeTicket(std::string& failure) const;
  // Sends the replay's bytes (with the ticket when there is one) and asks for its state
  // until it is counted or refused, telling each new state ("queued", "verifying") to
  // stateSeen; gives up when stop is set or the server stays unsettled for settleSeconds.
  SendOutcome Send(const std::string& replay, const std::optional<std::string>& ticket,
                   const std::function<void(const std::string&)>& stateSeen,
                   const std::atomic<bool>& stop, double settleSeconds = 120.0) const;
  // The bytes at url, a replay at most kLargestReplayBytes long; none with the failure.
  static std::optional<std::string> Download(const std::string& url, std::string& failure);

private:
  std::string url_; // without a final slash
};

} // namespace gh
