// The API, the board page and the web build's files, answered from the database.
// SPDX-License-Identifier: MIT
#include "server/Service.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "replay/ReplayFile.h"
#include "server/Sha256.h"
#include "server/Store.h"
#include "server/Worker.h"

namespace gh::server {
namespace {

using nlohmann::json;

// Answers the server's HTTP requests. Handle picks a method by path and verb; a submission passes
// the rate limit and the checks that need no database before Store records it and the job callback
// is called. The board is read through Store as JSON or HTML, and both forms go through a
// short-lived cache tied to a generation number. Methods that need the database take a connection
// from the pool for the length of the call, and a DatabaseError from any of them becomes a 503 in
// Handle. The rate limiter and the cache each have their own mutex.
constexpr std::int64_t kLargestPage = 100;
constexpr const char* kPagePolicy = "default-src 'none'; style-src 'self'; img-src 'self'; "
                                    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
// The web build's page runs WebAssembly and starts its program from an inline loader, which
// puts the fetched script in as inline text: inline scripts are its own, and nothing of a
// player's reaches that page.
constexpr const char* kWebPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; worker-src 'self' blob:; "
    "frame-ancestors 'none'; base-uri 'none'";

Response Json(int status, const json& body) {
  return Response{status, "application/json", body.dump() + "\n", {}};
}

Response Error(int status, const std::string& message) {
  Response response = Json(status, {{"error", message}});
  // A 503 is treated as passing, so the client is told to come back in 5 seconds. The 429 in
  // Submit adds its own computed wait instead.
  if (status == 503) {
    response.headers.emplace_back("Retry-After", "5");
  }
  return response;
}

// A whole number from lowest to highest, or none.
std::optional<std::int64_t> WholeNumber(const std::map<std::string, std::string>& query,
                                        const std::string& key, std::int64_t fallback,
                                        std::int64_t lowest, std::int64_t highest) {
  auto found = query.find(key);
  // A missing key gives the fallback as it stands, without the range check. A key that is present
  // but malformed gives none, so callers can tell the two apart and answer 400.
  if (found == query.end()) {
    return fallback;
  }
  const std::string& text = found->second;
  // Twelve digits always fit 64 bits, so stoll cannot throw. Signs and spaces are refused, but
  // leading zeros pass: "007" is 7.
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(text);
  if (value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// Accepts 64 lowercase hex digits, the length of a SHA-256 in hex. Status and Download ask this
// before taking a connection, so a malformed id costs no query.
bool IsId(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string UtcText(std::int64_t ms) {
  // Whole seconds only: the division drops the milliseconds.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
  return text;
}

json EntryJson(const Entry& entry) {
  json body = {{"id", entry.id}, {"state", StateName(entry.state)}};
  // Rank, score and the replay link go out for counted entries alone. Refused and removed entries
  // carry their reason, and an entry in another state shows just its id and state.
  if (entry.state == EntryState::Counted) {
    body["rank"] = entry.rank;
    body["score"] = entry.score;
    body["name"] = entry.name;
    body["speed"] = entry.speed;
    body["live"] = entry.live;
    body["recorded_at"] = entry.recordedAt;
    body["emulated_seconds"] = entry.emulatedSeconds;
    body["counted_at"] = UtcText(entry.countedMs);
    body["replay"] = "/replays/" + entry.id + ".ghreplay";
  }
  if (entry.state == EntryState::Refused || entry.state == EntryState::Removed) {
    body["reason"] = entry.reason;
  }
  return body;
}

// The fallback type also serves as a signal: WebFile takes it to mean a kind of file that is not
// served. A new ending added to this table therefore also makes such files available under /web/.
std::string ContentTypeOf(const std::string& name) {
  static const std::vector<std::pair<std::string, std::string>> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".wasm", "application/wasm"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"}};
  for (const auto& [ending, type] : kTypes) {
    if (name.ends_with(ending)) {
      return type;
    }
  }
  return "application/octet-stream";
}

const char* kStyle = "body{font-family:sans-serif;margin:2em;background:#111;color:#eee}"
                     "table{border-collapse:collapse}td,th{padding:.2em .8em;text-align:left}"
                     "tr:nth-child(even){background:#222}a{color:#8cf}.live{color:#fc6}";

} // namespace

// A token bucket for each client: a new one starts with burst_ tokens, gains perMinute_ a minute
// up to burst_ again, and pays one token per call. Returns nothing when the call may go on, or
// else the seconds to wait.
std::optional<int> RateLimiter::Take(const std::string& client,
                                     std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Buckets full again are forgotten, and with them the addresses, once a minute.
  if (now - pruned_ > std::chrono::minutes(1)) {
    pruned_ = now;
    // A bucket that would be full by now behaves exactly like a new one, so erasing it changes no
    // answer and keeps the map from growing with old clients.
    std::erase_if(buckets_, [&](const auto& entry) {
      const double minutes = std::chrono::duration<double>(now - entry.second.at).count() / 60.0;
      return entry.second.tokens + minutes * perMinute_ >= burst_;
    });
  }
  // try_emplace leaves an existing bucket as it is and fills in a full one only for a new client.
  auto [found, fresh] = buckets_.try_emplace(client, Bucket{burst_, now});
  Bucket& bucket = found->second;
  const double minutes = std::chrono::duration<double>(now - bucket.at).count() / 60.0;
  bucket.tokens = std::min(burst_, bucket.tokens + minutes * perMinute_);
  // The time moves on even when the call is refused, because the tokens for the time elapsed have
  // just been credited and would otherwise be credited again.
  bucket.at = now;
  if (bucket.tokens >= 1.0) {
    bucket.tokens -= 1.0;
    return std::nullopt;
  }
  // The extra second rounds the wait up. With 0.4 tokens left and 6 a minute, 0.6 * 60 / 6 is 6 s,
  // and the client is told 7.
  return static_cast<int>((1.0 - bucket.tokens) * 60.0 / perMinute_) + 1;
}

// Works through the input once, character by character, so the ampersands it writes are not
// escaped again: "a<b" becomes "a&lt;b". Both kinds of quote are covered, which lets the result
// stand inside an attribute as well as in text.
std::string EscapeHtml(const std::string& text) {
  std::string safe;
  for (char c : text) {
    switch (c) {
    case '&': safe += "&amp;"; break;
    case '<': safe += "&lt;"; break;
    case '>': safe += "&gt;"; break;
    case '"': safe += "&quot;"; break;
    case '\'': safe += "&#39;"; break;
    default: safe += c;
    }
  }
  return safe;
}

// limiter_ reads the member options_, not the parameter that has been moved from. Members are
// initialised in the order the class declares them, so options_ has to be declared ahead of
// limiter_.
Service::Service(ConnectionPool& pool, std::vector<SuppliedFile> game, ServiceOptions options,
                 std::function<void()> jobQueued)
    : pool_(pool), game_(std::move(game)), options_(std::move(options)),
      jobQueued_(std::move(jobQueued)),
      limiter_(options_.submissionsPerMinute, options_.submissionBurst) {}

Response Service::Handle(const Request& request) {
  const std::string& path = request.path;
  // HEAD takes the same way as GET, and the Response still carries the full body.
  const bool get = request.method == "GET" || request.method == "HEAD";
  try {
    if (path == "/api/replays") {
      return request.method == "POST" ? Submit(request) : Error(405, "POST a replay here");
    }
    // 13 is the length of "/api/replays/"; the literal and the number have to change together.
    if (path.starts_with("/api/replays/")) {
      return get ? Status(path.substr(13)) : Error(405, "only GET here");
    }
    if (path == "/api/board") {
      return get ? Cached("json", request, [&] { return BoardJson(request); })
                 : Error(405, "only GET here");
    }
    if (path == "/api/tickets") {
      return request.method == "POST" ? Ticket(request) : Error(405, "POST for a ticket");
    }
    // Stands before the general method check, so it answers any verb.
    if (path == "/healthz") {
      return Health();
    }
    if (!get) {
      return Error(405, "only GET here");
    }
    if (path == "/") {
      return Cached("page", request, [&] { return Page(request); });
    }
    if (path == "/board.css") {
      return Response{200, "text/css", kStyle, {{"Cache-Control", "max-age=3600"}}};
    }
    if (path.starts_with("/replays/") && path.ends_with(".ghreplay")) {
      // Both the prefix and the ending are 9 characters and cannot overlap, so the length does not
      // fall below zero. "/replays/.ghreplay" gives an empty id, which Download refuses.
      return Download(path.substr(9, path.size() - 9 - 9));
    }
    if (path.starts_with("/web/")) {
      return WebFile(path.substr(5).empty() ? "index.html" : path.substr(5));
    }
    return Error(404, "nothing here");
  } catch (const DatabaseError& error) {
    return Error(503, "the database is unavailable: " + std::string(error.what()));
  }
}

Response Service::Submit(const Request& request) {
  // The token is taken before anything else is looked at, so a submission that later proves
  // malformed has used one too.
  if (auto wait = limiter_.Take(request.client, std::chrono::steady_clock::now())) {
    Response response = Error(429, "too many submissions from this address; try again later");
    response.headers.emplace_back("Retry-After", std::to_string(*wait));
    return response;
  }
  std::optional<std::string> name, ticket;
  if (auto found = request.query.find("name"); found != request.query.end()) {
    if (!IsValidName(found->second)) {
      return Error(400, "a name is 1 to 16 printable characters");
    }
    name = found->second;
  }
  ReplayReadResult read = DecodeReplay(request.body);
  if (!read.replay) {
    return Error(400, "not a replay: " + read.error);
  }
  // The refusals known without playing are given here, before a connection is taken or a job is
  // queued.
  if (const std::string refusal = RefusalBeforePlay(*read.replay, game_); !refusal.empty()) {
    return Error(422, refusal);
  }
  // The id is the hash of the exact bytes sent, so the same replay sent twice has the same id, and
  // Store can report it as a duplicate.
  const std::string id = Sha256Hex(request.body);
  auto db = pool_.Take();
  Store store(*db);
  if (auto found = request.query.find("ticket"); found != request.query.end()) {
    // An unknown ticket fails the whole submission before anything is stored; the run is not
    // quietly taken as one without a ticket.
    if (!store.TicketIssued(found->second)) {
      return Error(400, "no such ticket: ask POST /api/tickets for one");
    }
    ticket = found->second;
  }
  const bool fresh = store.Submit(id, request.body, request.arrivedMs, name, ticket);
  // Only a new replay calls for work. A duplicate gets 200 and the same status address, where a
  // new one gets 202.
  if (fresh) {
    jobQueued_();
  }
  Response response = Json(fresh ? 202 : 200,
                           {{"id", id}, {"status", "/api/replays/" + id}, {"duplicate", !fresh}});
  response.headers.emplace_back("Location", "/api/replays/" + id);
  return response;
}

Response Service::Status(const std::string& id) {
  if (!IsId(id)) {
    return Error(404, "no such replay");
  }
  auto db = pool_.Take();
  const auto entry = Store(*db).Find(id);
  if (!entry) {
    return Error(404, "no such replay");
  }
  return Json(200, EntryJson(*entry));
}

// Returns the stored response while it is younger than kBoardCacheLife and the board's generation
// is unchanged, and otherwise calls make. No lock is held during make, so slow database work does
// not block other readers, but two requests may build the same response at once.
Response Service::Cached(const std::string& kind, const Request& request,
                         const std::function<Response()>& make) {
  std::string key = kind;
  for (const auto& [name, value] : request.query) {
    key += "|" + name + "=" + value;
  }
  const auto now = std::chrono::steady_clock::now();
  // Read before make runs. If the board changes meanwhile, the response is filed under the old
  // number and the next request builds it again; reading it afterwards could mark old rows as
  // current. Without a counter the generation stays 0 and only age ends an entry.
  const std::uint64_t generation = options_.boardGeneration ? options_.boardGeneration->load() : 0;
  {
    std::lock_guard lock(cacheMutex_);
    if (auto found = cache_.find(key); found != cache_.end() &&
                                       found->second.generation == generation &&
                                       now - found->second.made < kBoardCacheLife) {
      return found->second.response;
    }
  }
  Response response = make();
  // Errors are not kept, so a bad request or a passing failure is worked out afresh each time.
  if (response.status == 200) {
    std::lock_guard lock(cacheMutex_);
    // A plain bound on memory: the whole cache is dropped and not its oldest entries, since they
    // are quickly rebuilt.
    if (cache_.size() > 1024) {
      cache_.clear();
    }
    cache_[key] = {generation, now, response};
  }
  return response;
}

Response Service::BoardJson(const Request& request) {
  const auto speed =
      WholeNumber(request.query, "speed", options_.defaultSpeed, kFastestSpeed, kSlowestSpeed);
  const auto live = WholeNumber(request.query, "live", 0, 0, 1);
  const auto offset = WholeNumber(request.query, "offset", 0, 0, 1'000'000'000);
  const auto limit = WholeNumber(request.query, "limit", 50, 1, kLargestPage);
  // One malformed value refuses the request, where a missing one has already been replaced by its
  // default.
  if (!speed || !live || !offset || !limit) {
    return Error(400, "speed is a game speed, live 0 or 1, offset a whole number and limit 1 to " +
                          std::to_string(kLargestPage));
  }
  auto db = pool_.Take();
  json entries = json::array();
  for (const Entry& entry :
       Store(*db).Board({static_cast<int>(*speed), *live == 1, *offset, *limit})) {
    entries.push_back(EntryJson(entry));
  }
  return Json(200, {{"speed", *speed},
                    {"live_only", *live == 1},
                    {"offset", *offset},
                    {"limit", *limit},
                    {"entries", entries}});
}

Response Service::Page(const Request& request) {
  auto speed =
      WholeNumber(request.query, "speed", options_.defaultSpeed, kFastestSpeed, kSlowestSpeed);
  auto live = WholeNumber(request.query, "live", 0, 0, 1);
  auto offset = WholeNumber(request.query, "offset", 0, 0, 1'000'000'000);
  if (!speed || !live || !offset) {
    return Response{400,
                    "text/plain; charset=utf-8",
                    "bad speed, live or offset\n",
                    {{"Content-Security-Policy", kPagePolicy}}};
  }
  constexpr std::int64_t kRows = 50;
  auto db = pool_.Take();
  Store store(*db);
  // One row more than is shown is asked for. Its presence tells that a further page exists,
  // without a separate count.
  const auto entries = store.Board({static_cast<int>(*speed), *live == 1, *offset, kRows + 1});
  std::vector<int> speeds = store.Speeds();
  // A speed without runs is missing from the store's list, so the chosen one is added in order and
  // the page can still mark it.
  if (std::find(speeds.begin(), speeds.end(), *speed) == speeds.end()) {
    speeds.push_back(static_cast<int>(*speed));
    std::sort(speeds.begin(), speeds.end());
  }
  // The links go into href attributes, so their ampersands are written escaped. Zero values are
  // left out: speed 10 with neither live nor offset gives "/?speed=10".
  auto link = [&](std::int64_t toSpeed, std::int64_t toLive, std::int64_t toOffset) {
    return "/?speed=" + std::to_string(toSpeed) + (toLive ? "&amp;live=1" : "") +
           (toOffset ? "&amp;offset=" + std::to_string(toOffset) : "");
  };
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\">"
      "<title>Glimmerhunter scores</title><link rel=\"stylesheet\" href=\"/board.css\"></head>"
      "<body><h1>Glimmerhunter scores</h1>\n<p>Speed:";
  for (int each : speeds) {
    html += each == *speed
                ? " <strong>" + std::to_string(each) + "</strong>"
                : " <a href=\"" + link(each, *live, 0) + "\">" + std::to_string(each) + "</a>";
  }
  html += " &middot; " + std::string(*live ? "<a href=\"" + link(*speed, 0, 0) +
                                                 "\">all runs</a> | <strong>live only</strong>"
                                           : "<strong>all runs</strong> | <a href=\"" +
                                                 link(*speed, 1, 0) + "\">live only</a>");
  html += "</p>\n<table><thead><tr><th>Rank</th><th>Name</th><th>Score</th><th>Speed</th>"
          "<th>Date</th><th>Live</th><th></th></tr></thead><tbody>\n";
  // Stops at kRows, so the extra row fetched as a sign of more is not printed.
  for (std::size_t i = 0; i < entries.size() && static_cast<std::int64_t>(i) < kRows; ++i) {
    const Entry& entry = entries[i];
    const std::string replay = "/replays/" + entry.id + ".ghreplay";
    html += "<tr><td>" + std::to_string(entry.rank) + "</td><td>" + EscapeHtml(entry.name) +
            "</td><td>" + std::to_string(entry.score) + "</td><td>" + std::to_string(entry.speed) +
            "</td><td>" + EscapeHtml(entry.recordedAt.substr(0, 10)) + "</td><td>" +
            (entry.live ? "<span class=\"live\" title=\"played live\">&#9679; live</span>" : "") +
            "</td><td><a href=\"/web/index.html?replay=" + replay +
            "\">Watch</a> "
            "<a href=\"" +
            replay + "\">Download</a></td></tr>\n";
  }
  if (entries.empty()) {
    html += "<tr><td colspan=\"7\">No runs on this board yet.</td></tr>\n";
  }
  html += "</tbody></table>\n<p>";
  if (*offset > 0) {
    // The offset may be any number from the query, not just a multiple of 50: from 30 the step
    // back would be -20, and max holds it at 0.
    html += "<a href=\"" + link(*speed, *live, std::max<std::int64_t>(0, *offset - kRows)) +
            "\">&larr; better</a> ";
  }
  if (static_cast<std::int64_t>(entries.size()) > kRows) {
    html += "<a href=\"" + link(*speed, *live, *offset + kRows) + "\">more &rarr;</a>";
  }
  html += "</p><p>Every run here was re-played by the server from its replay: the score, the "
          "name and the speed are the run's own. <a href=\"/web/\">Play</a></p></body></html>\n";
  return Response{
      200, "text/html; charset=utf-8", html, {{"Content-Security-Policy", kPagePolicy}}};
}

Response Service::Download(const std::string& id) {
  // Checked first because part of the id is written into a response header below.
  if (!IsId(id)) {
    return Error(404, "no such replay");
  }
  auto db = pool_.Take();
  const auto bytes = Store(*db).Bytes(id);
  // Store gives no bytes for an id it does not offer, and that is a 404 like an unknown one.
  if (!bytes) {
    return Error(404, "no such counted replay");
  }
  return Response{
      200,
      "application/octet-stream",
      *bytes,
      {{"Content-Disposition", "attachment; filename=\"" + id.substr(0, 16) + ".ghreplay\""}}};
}

Response Service::WebFile(const std::string& name) {
  // The web build is one flat folder of the page's own kinds of file; nothing outside it, no
  // hidden file and nothing else the build left there is served.
  const bool plain =
      !name.empty() && name[0] != '.' && std::all_of(name.begin(), name.end(), [](char c) {
        // With no slash among the permitted characters, a name cannot lead into another folder.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
      });
  // ".data" files have no type in the table and go out as plain bytes, so they are let in by name.
  const bool served = ContentTypeOf(name) != "application/octet-stream" || name.ends_with(".data");
  std::ifstream in;
  if (plain && served && !options_.webFolder.empty()) {
    in.open(options_.webFolder / name, std::ios::binary);
  }
  // A name that fails a test leaves the stream unopened, so a refused name and a missing file get
  // the same 404.
  if (!in.is_open()) {
    return Error(404, "no such file");
  }
  Response response{
      200, ContentTypeOf(name), std::string(std::istreambuf_iterator<char>(in), {}), {}};
  if (name.ends_with(".html")) {
    response.headers.emplace_back("Content-Security-Policy", kWebPolicy);
  }
  return response;
}

// The ticket is stored with the request's arrival time in milliseconds, while the reply shows that
// time cut to whole seconds.
Response Service::Ticket(const Request& request) {
  const std::string id = RandomHex(16);
  auto db = pool_.Take();
  Store(*db).IssueTicket(id, request.arrivedMs);
  return Json(201, {{"ticket", id}, {"issued_at", UtcText(request.arrivedMs)}});
}

Response Service::Health() {
  auto db = pool_.Take();
  // The query's result is not used. If the database fails, the DatabaseError reaches Handle and
  // the check answers 503.
  db->Query("SELECT 1");
  return Json(200, {{"status", "ok"}});
}

} // namespace gh::server
