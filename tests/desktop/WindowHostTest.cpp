#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XSession.h"
#include "host/Host.h"
#include "host/sdl/SdlHost.h"
#include "support/RecordingInput.h"

namespace gh::test {
namespace {

// The window host of this process on the session's X server, its audio in nothing.
std::unique_ptr<SdlHost> OpenOn(const XSession& session) {
  setenv("DISPLAY", session.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string failure;
  auto host = SdlHost::Open(failure);
  EXPECT_NE(host, nullptr) << failure;
  return host;
}

TEST(WindowHost, AKeyThatEndsAWaitReachesTheVeryNextPump) {
  XSession session(800, 600);
  ASSERT_TRUE(session.ready());
  auto host = OpenOn(session);
  ASSERT_NE(host, nullptr);
  auto window = session.WindowOf(getpid(), 10.0);
  ASSERT_TRUE(window);
  ASSERT_TRUE(session.Activate(*window));
  RecordingInput settled;
  // The window's own events (shown, exposed, focus) come first and are taken here.
  while (host->WaitForEvent(0.3)) {
    host->PumpEvents(settled);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(session.Xdotool("key --window " + std::to_string(*window) + " Escape"));
    ASSERT_TRUE(host->WaitForEvent(5.0));
    RecordingInput input;
    host->PumpEvents(input);
    EXPECT_EQ(input.calls, std::vector<std::string>{"key 1"});
    // The key's release, and nothing after it.
    while (host->WaitForEvent(0.1)) {
      host->PumpEvents(settled);
    }
  }
}

} // namespace
} // namespace gh::test
