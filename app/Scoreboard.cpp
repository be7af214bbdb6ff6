// The scoreboard's client over host/net's HTTP: every answer checked before it is believed.
// SPDX-License-Identifier: MIT
#include "app/Scoreboard.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "host/net/HttpClient.h"
#include "replay/ReplayFile.h"

namespace gh {
namespace {

// How long a status answer waits before the next question.
constexpr auto kStatusInterval = std::chrono::milliseconds(300);

// A single forward pass over the text that flattens one JSON object into name and value strings.
// Strings are unescaped; numbers, true, false and null stay as their bare text, so
// {"rank":12,"ok":true} gives "12" and "true" and callers convert what they need. Nested objects
// and arrays are stepped over and leave no field. Each reading method returns false or nullopt on
// malformed text, and the position is not wound back, so a failure ends the whole read.
class JsonReader {
public:
  // Keeps a reference, so the text must outlive the reader.
  explicit JsonReader(const std::string& text) : text_(text) {}

  // After '{' it takes either '}' at once or name, colon, value, and then a comma or '}'. A comma
  // must be followed by another name, so {"a":1,} is malformed. Text that runs out before the '}'
  // fails at whichever step needs the next character.
  std::optional<std::map<std::string, std::string>> Object() {
    std::map<std::string, std::string> fields;
    Space();
    if (!Eat('{')) {
      return std::nullopt;
    }
    Space();
    if (Eat('}')) {
      return End(fields);
    }
    while (true) {
      Space();
      std::string name;
      if (!String(name)) {
        return std::nullopt;
      }
      Space();
      if (!Eat(':')) {
        return std::nullopt;
      }
      Space();
      std::string value;
      bool kept = true;
      if (!Value(value, kept)) {
        return std::nullopt;
      }
      // A name given twice keeps its last plain value; a nested value under the same name does not
      // clear an earlier one.
      if (kept) {
        fields[name] = value;
      }
      Space();
      if (Eat('}')) {
        return End(fields);
      }
      if (!Eat(',')) {
        return std::nullopt;
      }
    }
  }

private:
  // Accepts the object only when nothing but white space follows it: {"a":1} x is malformed as a
  // whole, not read as far as the brace.
  std::optional<std::map<std::string, std::string>>
  End(std::map<std::string, std::string>& fields) {
    Space();
    if (at_ != text_.size()) {
      return std::nullopt;
    }
    return fields;
  }
  void Space() {
    // The cast matters: isspace on a negative char, as a UTF-8 byte can be, is undefined.
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])) != 0) {
      ++at_;
    }
  }
  bool Eat(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Appends to out the unescaped text between the quotes and leaves the position after the closing
  // one. Text that ends before that quote is a failure.
  bool String(std::string& out) {
    if (!Eat('"')) {
      return false;
    }
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        return true;
      }
      // JSON allows control characters in a string only as escapes, so a raw line break ends the
      // read.
      if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) {
        return false;
      }
      const char escaped = text_[at_++];
      switch (escaped) {
      case '"':
      case '\\':
      case '/': out += escaped; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (at_ + 4 > text_.size()) {
          return false;
        }
        // The four digits are a hexadecimal code: 0041 is 0x41 and gives 'A', while 00E9 is past
        // 0x7F and gives '?'. With no digits to convert, stoul throws, which ReadJsonObject turns
        // into a malformed answer.
        const unsigned long point = std::stoul(text_.substr(at_, 4), nullptr, 16);
        at_ += 4;
        // Enough for the server's messages: ASCII as it is, anything else as '?'.
        out += point < 0x80 ? static_cast<char>(point) : '?';
        break;
      }
      default: return false;
      }
    }
    return false;
  }
  // A value; nested objects and arrays are skipped over (kept false).
  bool Value(std::string& out, bool& kept) {
    if (at_ >= text_.size()) {
      return false;
    }
    const char c = text_[at_];
    if (c == '"') {
      return String(out);
    }
    if (c == '{' || c == '[') {
      // Depth counts the open brackets: [1,{"a":"]"}] goes 1, 2, 1, 0 and the value ends at that
      // 0. Strings are read whole by String, so the bracket inside the quotes is not counted.
      kept = false;
      int depth = 0;
      while (at_ < text_.size()) {
        const char d = text_[at_];
        if (d == '"') {
          std::string ignored;
          if (!String(ignored)) {
            return false;
          }
          // String has already moved past the closing quote; stepping once more would lose the
          // character after it.
          continue;
        }
        ++at_;
        depth += (d == '{' || d == '[') ? 1 : (d == '}' || d == ']') ? -1 : 0;
        if (depth == 0) {
          return true;
        }
      }
      return false;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) != 0 ||
                                  text_[at_] == '-' || text_[at_] == '+' || text_[at_] == '.')) {
      ++at_;
    }
    out = text_.substr(start, at_ - start);
    // Empty when the value starts with a character no bare value has, as the comma in {"a":,}.
    return !out.empty();
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// The failure text is kept for the caller; Said shows only that the scoreboard was unreachable.
SendOutcome Unreachable(std::string failure) {
  SendOutcome outcome;
  outcome.kind = SendOutcome::Kind::Unreachable;
  outcome.failure = std::move(failure);
  return outcome;
}

SendOutcome Refused(std::string reason) {
  SendOutcome outcome;
  outcome.kind = SendOutcome::Kind::Refused;
  outcome.reason = std::move(reason);
  return outcome;
}

// An answer of the API as its fields, or why it is none the program takes: no answer, a
// redirect, an answer that is no JSON object. A JSON error of the server comes back too, for
// the caller to judge by its status.
std::optional<std::map<std::string, std::string>> ApiAnswer(const HttpResponse& response,
                                                            std::string& failure) {
  if (response.outcome != HttpResponse::Outcome::Answered) {
    failure = response.failure;
    return std::nullopt;
  }
  // Judged before the content type, since a redirect often carries an HTML page: the message then
  // names the redirect and its target rather than an odd type.
  if (response.status >= 300 && response.status < 400) {
    failure = "the scoreboard sends elsewhere (HTTP " + std::to_string(response.status) +
              (response.location.empty() ? "" : " to " + response.location) +
              "); set its own address";
    return std::nullopt;
  }
  if (response.contentType != "application/json") {
    failure = "the answer is no scoreboard's (HTTP " + std::to_string(response.status) + ", " +
              (response.contentType.empty() ? "no type" : response.contentType) + ")";
    return std::nullopt;
  }
  std::optional<std::map<std::string, std::string>> fields = ReadJsonObject(response.body);
  if (!fields) {
    failure = "the scoreboard's answer is malformed (HTTP " + std::to_string(response.status) + ")";
  }
  return fields;
}

// "the scoreboard answered 503: database unavailable".
std::string ServerError(const HttpResponse& response,
                        const std::map<std::string, std::string>& fields) {
  const auto error = fields.find("error");
  return "the scoreboard answered HTTP " + std::to_string(response.status) +
         (error != fields.end() ? ": " + error->second : "");
}

// Percent-encodes text for a query value, so that a character such as '&' cannot end it early: a&b
// becomes a%26b. The bytes are taken as unsigned, which keeps c >> 4 between 0 and 15 as an index
// into kHex.
std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

} // namespace

std::optional<std::map<std::string, std::string>> ReadJsonObject(const std::string& text) {
  try {
    return JsonReader(text).Object();
  } catch (const std::exception&) { // a \u escape without hexadecimal digits
    return std::nullopt;
  }
}

// Returns an empty string for an address that will do, otherwise the message to show. The scheme
// is compared as written, so capitals are refused.
std::string ScoreboardAddressProblem(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos ||
      (url.substr(0, scheme) != "http" && url.substr(0, scheme) != "https")) {
    return "a scoreboard's address starts with http:// or https://, not '" + url + "'";
  }
  if (url.size() == scheme + 3 || url[scheme + 3] == '/') {
    return "the scoreboard's address '" + url + "' names no host";
  }
  return "";
}

std::string SendOutcome::Said() const {
  switch (kind) {
  case Kind::Counted: return "Sent: rank " + std::to_string(rank);
  case Kind::Refused: return "Refused: " + reason;
  case Kind::Unreachable: break;
  }
  return "Scoreboard unreachable";
}

// Trailing slashes go because each request appends a path that begins with one.
Scoreboard::Scoreboard(std::string url) : url_(std::move(url)) {
  while (!url_.empty() && url_.back() == '/') {
    url_.pop_back();
  }
}

// Only a 201 with a ticket that is not empty counts. ApiAnswer lets the server's JSON errors
// through, so their status and message reach failure by way of ServerError.
std::optional<std::string> Scoreboard::TakeTicket(std::string& failure) const {
  HttpRequest request;
  request.method = "POST";
  request.url = url_ + "/api/tickets";
  const HttpResponse response = Fetch(request);
  const auto fields = ApiAnswer(response, failure);
  if (!fields) {
    return std::nullopt;
  }
  const auto ticket = fields->find("ticket");
  if (response.status != 201 || ticket == fields->end() || ticket->second.empty()) {
    failure = response.status == 201 ? "the scoreboard's ticket answer has no ticket"
                                     : ServerError(response, *fields);
    return std::nullopt;
  }
  return ticket->second;
}

// Uploads the replay, then asks at the status path the answer named until the state is final, the
// time runs out or stop is set. Refused is the server's verdict on this replay; every other way of
// not being counted comes back as Unreachable, even when the upload itself was accepted. It blocks
// the calling thread throughout, and stateSeen is called on that thread.
SendOutcome Scoreboard::Send(const std::string& replay, const std::optional<std::string>& ticket,
                             const std::function<void(const std::string&)>& stateSeen,
                             const std::atomic<bool>& stop, double settleSeconds) const {
  HttpRequest post;
  post.method = "POST";
  post.url = url_ + "/api/replays" + (ticket ? "?ticket=" + Escaped(*ticket) : "");
  post.body = replay;
  post.contentType = "application/octet-stream";
  post.stop = &stop;
  const HttpResponse sent = Fetch(post);
  std::string failure;
  const auto accepted = ApiAnswer(sent, failure);
  if (!accepted) {
    return Unreachable(failure);
  }
  // What the server will not take at all: not a replay, too large, not countable.
  if (sent.status == 400 || sent.status == 413 || sent.status == 422) {
    const auto error = accepted->find("error");
    return Refused(error != accepted->end() ? error->second
                                            : "HTTP " + std::to_string(sent.status));
  }
  const auto status = accepted->find("status");
  // The path is appended to the scoreboard's own address, so requiring this prefix keeps the
  // questions on the same server and under its replays.
  if ((sent.status != 200 && sent.status != 202) || status == accepted->end() ||
      !status->second.starts_with("/api/replays/")) {
    return Unreachable(sent.status == 200 || sent.status == 202
                           ? "the scoreboard's answer names no status"
                           : ServerError(sent, *accepted));
  }
  HttpRequest ask;
  ask.url = url_ + status->second;
  ask.stop = &stop;
  // The time starts once the upload has been answered, so a slow upload does not use it up: 1.5
  // seconds gives 1500 ms for settling.
  const auto giveUp = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(static_cast<long>(settleSeconds * 1000.0));
  std::string lastState;
  while (!stop) {
    const HttpResponse answer = Fetch(ask);
    const auto fields = ApiAnswer(answer, failure);
    if (!fields) {
      return Unreachable(failure);
    }
    const auto state = fields->find("state");
    if (answer.status != 200 || state == fields->end()) {
      return Unreachable(answer.status == 200 ? "the scoreboard's answer names no state"
                                              : ServerError(answer, *fields));
    }
    if (state->second == "counted") {
      SendOutcome counted;
      counted.kind = SendOutcome::Kind::Counted;
      const auto rank = fields->find("rank");
      // An answer without a rank counts as 0; one that stol cannot convert or that overflows a
      // long makes the whole outcome Unreachable.
      try {
        counted.rank = rank != fields->end() ? std::stol(rank->second) : 0;
      } catch (const std::exception&) {
        return Unreachable("the scoreboard's rank is no number");
      }
      return counted;
    }
    if (state->second == "refused" || state->second == "removed") {
      const auto reason = fields->find("reason");
      return Refused(reason != fields->end() ? reason->second : state->second);
    }
    // Reported only on a change: the states a, a, b call stateSeen twice. The final states return
    // above and are not passed to it.
    if (state->second != lastState) {
      lastState = state->second;
      if (stateSeen) {
        stateSeen(lastState);
      }
    }
    // Looked at only after an answer, so even a settle time of zero allows one question, and a
    // Fetch under way is not cut short by it.
    if (std::chrono::steady_clock::now() > giveUp) {
      return Unreachable("the scoreboard did not settle the replay in time (still " + lastState +
                         ")");
    }
    // Waits in 20 ms slices, 15 of them for the 300 ms, so that a stop is noticed within about one
    // slice.
    for (auto slept = std::chrono::milliseconds(0); slept < kStatusInterval && !stop;
         slept += std::chrono::milliseconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return Unreachable("stopped");
}

// Takes a full address rather than a path under url_. The body is limited to the largest replay's
// size and returned undecoded, so whether it is a replay is left for the caller to find out.
std::optional<std::string> Scoreboard::Download(const std::string& url, std::string& failure) {
  HttpRequest request;
  request.url = url;
  request.largestBody = kLargestReplayBytes;
  const HttpResponse response = Fetch(request);
  if (response.outcome != HttpResponse::Outcome::Answered) {
    failure = url + ": " + response.failure;
    return std::nullopt;
  }
  if (response.status != 200) {
    failure =
        url + ": the server answered HTTP " + std::to_string(response.status) +
        (response.status >= 300 && response.status < 400 ? " (a redirect, not followed)" : "");
    return std::nullopt;
  }
  return response.body;
}

} // namespace gh
