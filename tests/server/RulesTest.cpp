// The scoreboard's rules apart from a re-play: start times, speeds, live runs, names, the
// content digest, listen addresses and the page's escaping.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "replay/Replay.h"
#include "server/HttpServer.h"
#include "server/Rules.h"
#include "server/Service.h"
#include "server/Sha256.h"

namespace {

using namespace gh::server;

TEST(RulesTest, ARecordedStartIsReadWithItsOffsetFromUtc) {
  // Each accepted text is this same instant, as local time minus offset: 13:00 less 1:00, 06:30
  // plus 5:30, and 01:45 on the 6th less 13:45, which goes back over midnight. The refused ones
  // lack an offset, have 60 as its minutes, name a month 13, or carry text after the offset.
  const std::int64_t noon = 1'767'614'400'000; // 2026-01-05 12:00:00 UTC
  const struct {
    const char* text;
    std::optional<std::int64_t> utcMs;
  } cases[] = {
      {"2026-01-05 12:00:00 +0000", noon},
      {"2026-01-05 13:00:00 +0100", noon},
      {"2026-01-05 06:30:00 -0530", noon},
      {"2026-01-06 01:45:00 +1345", noon},
      {"2026-01-05 12:00:00", std::nullopt},
      {"2026-01-05 12:00:00 +0060", std::nullopt},
      {"2026-13-05 12:00:00 +0000", std::nullopt},
      {"2026-01-05 12:00:00 +0000 and more", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordedStartUtcMs(c.text), c.utcMs) << c.text;
  }
}

TEST(RulesTest, ALiveRunStartedWithinAMinuteOfItsTicketAndTookItsTimeToArrive) {
  // The cases sit on the limits. A start 60,000 ms before the ticket is live and one of 60,001 ms
  // on either side is not. In the last case 20,000 ms pass for a run of 20.0 s, which is just
  // enough.
  const std::int64_t ticket = 1'000'000;
  const struct {
    std::int64_t start, arrived;
    double seconds;
    bool live;
  } cases[] = {
      {ticket + 5'000, ticket + 30'000, 20.0, true},
      {ticket - 60'000, ticket + 30'000, 20.0, true}, // a minute before, its clock behind
      {ticket + 60'001, ticket + 90'000, 20.0, false},
      {ticket - 60'001, ticket + 90'000, 20.0, false},
      {ticket + 5'000, ticket + 19'999, 20.0, false}, // sooner than the run could be played
      {ticket, ticket + 20'000, 20.0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLive(c.start, ticket, c.arrived, c.seconds), c.live)
        << c.start - ticket << " " << c.arrived - ticket;
  }
}

TEST(RulesTest, ASpeedIsAWholeNumberOfTheGamesAsItsFileHoldsIt) {
  // Accepted values run from 1 to 100 without sign, blank or leading zero, ending in CR LF or
  // nothing; a lone LF is refused. The last case is a file recorded as having no contents, as
  // distinct from an empty one.
  const struct {
    std::optional<std::string> file;
    std::optional<int> speed;
  } cases[] = {
      {"12\r\n", 12},
      {"4", 4},
      {"1\r\n", 1},
      {"100\r\n", 100},
      {"0\r\n", std::nullopt},
      {"101\r\n", std::nullopt},
      {"012\r\n", std::nullopt},
      {" 12\r\n", std::nullopt},
      {"-3\r\n", std::nullopt},
      {"12\n", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    gh::Replay replay;
    replay.startFiles.push_back({"Speed.Dat", c.file});
    EXPECT_EQ(SpeedOf(replay), c.speed) << c.file.value_or("(none)");
  }
}

TEST(RulesTest, ARunsLeastLengthCountsItsSkipsPacedPollsAndFrames) {
  gh::Replay replay;
  replay.inputs.polls = 1'000'000; // at the default 100 polls a second: 2 s each 1000 (idle)
  EXPECT_DOUBLE_EQ(LeastEmulatedSeconds(replay), 2000.0);
  replay.start.environment.push_back({"GLIMMERHUNTER_POLL_RATE", "0"});
  EXPECT_DOUBLE_EQ(LeastEmulatedSeconds(replay), 0.0) << "unpaced polls take no time";
  // The second number of each skip counts, in microseconds: 3,000,000 + 500,000 is 3.5 s. The
  // polls still add nothing, as the rate of 0 set above stays in force.
  replay.inputs.skips = {{10, 3'000'000}, {20, 500'000}};
  EXPECT_DOUBLE_EQ(LeastEmulatedSeconds(replay), 3.5);
  // 701 checks have 700 intervals between them, which at 70 a second last 10 s. The answer is 10.0
  // and not 13.5: the frames' time is not added to the skips'.
  replay.frameChecks.assign(701, 0);
  EXPECT_DOUBLE_EQ(LeastEmulatedSeconds(replay), 10.0);
}

TEST(RulesTest, ANameIsOneToSixteenPrintableCharacters) {
  // The third name is exactly 16 characters long. Markup characters are valid in a name, which is
  // why the page has to escape them.
  for (const char* name : {"K", "Kim", "sixteen chars ok", "<b>&\"'"}) {
    EXPECT_TRUE(IsValidName(name)) << name;
  }
  // The second name has 17 characters. Control characters and bytes outside ASCII are refused too.
  for (const char* name : {"", "seventeen chars!!", "tab\there", "caf\xc3\xa9", "bell\x07"}) {
    EXPECT_FALSE(IsValidName(name)) << name;
  }
}

TEST(RulesTest, TheContentDigestIsSha256) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block's tail.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15,625 blocks of 64, so the padding needs a block of its own after
  // the last full one.
  EXPECT_EQ(Sha256Hex(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(RulesTest, AListenAddressIsAnIpAddressAndAPort) {
  // The brackets of an IPv6 address are taken off, port 0 is accepted, and a host name is refused
  // even when it would resolve. 65536 is one more than a port can hold.
  const struct {
    const char* text;
    bool valid;
    const char* address;
    unsigned short port;
  } cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"[::1]:80", true, "::1", 80},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"localhost:8080", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
      {":8080", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string address;
    unsigned short port = 0;
    EXPECT_EQ(ParseListen(c.text, address, port), c.valid) << c.text;
    // Address and port are compared for accepted texts alone; the test promises nothing about what
    // a refused text leaves in them.
    if (c.valid) {
      EXPECT_EQ(address, c.address);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(RulesTest, EveryMarkupCharacterOfANameIsEscaped) {
  // Each character is escaped once: the ampersands that begin the new entities must not be escaped
  // in turn.
  EXPECT_EQ(EscapeHtml("<script>alert('x')&\"</script>"),
            "&lt;script&gt;alert(&#39;x&#39;)&amp;&quot;&lt;/script&gt;");
}

} // namespace
