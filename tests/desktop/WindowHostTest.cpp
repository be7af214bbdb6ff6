// The window host on a real X server: a key reaching the next pump, every frame shown whole.
// SPDX-License-Identifier: MIT
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XSession.h"
#include "host/Host.h"
#include "host/sdl/SdlHost.h"
#include "host/sdl/x11/X11Window.h"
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

// The window host of this process in a window on an X server of its own.
class WindowHost : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(session.ready());
    host = OpenOn(session);
    ASSERT_NE(host, nullptr);
    window = session.WindowOf(getpid(), 10.0);
    ASSERT_TRUE(window);
  }

  XSession session{800, 600};
  std::unique_ptr<SdlHost> host;
  std::optional<XID> window;
};

TEST_F(WindowHost, AKeyThatEndsAWaitReachesTheVeryNextPump) {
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

// The window shows each frame whole, whichever way the changed rows went to the server: a
// few pixels sent by the host itself, or an area too large for that sent through SDL.
TEST_F(WindowHost, EveryFrameShowsWholeWhicheverWayItsChangedRowsAreSent) {
  const auto geometry = session.GeometryOf(*window);
  ASSERT_TRUE(geometry);
  ASSERT_EQ(geometry->width, 640);
  ASSERT_EQ(geometry->height, 480);

  std::array<Rgb, 256> palette{};
  palette[1] = Rgb{255, 0, 0};
  palette[2] = Rgb{0, 200, 100};
  palette[3] = Rgb{10, 20, 30};
  std::vector<std::uint8_t> pixels(640 * 480, 3);
  const auto expected = [&] {
    XPicture picture{640, 480, {}};
    for (std::uint8_t index : pixels) {
      const Rgb& c = palette[index];
      picture.pixels.push_back((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
    }
    return picture;
  };
  struct Area {
    int x, y, width, height;
  };
  struct Change {
    const char* what;
    std::vector<Area> areas; // the first one's rows are the ones said to have changed
    std::uint8_t colour;
  };
  const Change changes[] = {
      {"one pixel at the left edge", {{0, 100, 1, 1}}, 1},
      {"a cell at the right edge", {{632, 200, 8, 16}}, 2},
      {"the last row", {{0, 479, 640, 1}}, 1},
      {"a band of 300 rows, too large to send directly", {{0, 90, 640, 300}}, 2},
      {"a cell and one far off in the same rows", {{16, 96, 8, 16}, {600, 101, 1, 1}}, 1},
      {"rows whose pixels stay as they were", {{0, 0, 640, 16}}, 3},
  };
  RecordingInput input;
  host->Present(FrameView{640, 480, pixels.data(), &palette});
  EXPECT_TRUE(WaitFor(5.0, [&] { return session.PictureOf(*window) == expected(); }))
      << "the first frame, whole";
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    for (const Area& area : change.areas) {
      for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
          pixels[static_cast<std::size_t>(y) * 640 + x] = change.colour;
        }
      }
    }
    const Area& rows = change.areas.front();
    host->Present(FrameView{640, 480, pixels.data(), &palette, rows.y, rows.y + rows.height});
    host->PumpEvents(input);
    EXPECT_TRUE(WaitFor(5.0, [&] { return session.PictureOf(*window) == expected(); }));
  }
}

// The times this thread has waited for something (the X server's answer among them).
long WaitsSoFar() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// A small change sent through Xlib itself never waits for the server; SDL's own update of
// the same change waits for its answer (XSync), a wake-up a frame whenever it is not there.
TEST_F(WindowHost, ASmallChangeGoesToTheServerWithoutWaitingForItsAnswer) {
  SDL_Window* other = SDL_CreateWindow("updates", 0, 0, 320, 240, 0);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  SDL_Surface* surface = SDL_GetWindowSurface(other);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  X11SurfaceUpdates updates(other);
  const SDL_Rect cell{40, 32, 8, 16};
  constexpr int kChanges = 50;
  const auto waitsFor = [&](auto send) {
    const long before = WaitsSoFar();
    for (int i = 0; i < kChanges; ++i) {
      SDL_FillRect(surface, &cell, static_cast<Uint32>(i * 0x010203));
      send();
    }
    return WaitsSoFar() - before;
  };
  if (!updates.Put(*surface, cell)) {
    SDL_DestroyWindow(other);
    GTEST_SKIP() << "built without Xlib (GH_XLIB=OFF): every change goes through SDL";
  }
  const long sdlWaits = waitsFor([&] { SDL_UpdateWindowSurfaceRects(other, &cell, 1); });
  const long ownWaits = waitsFor([&] { EXPECT_TRUE(updates.Put(*surface, cell)); });
  std::printf("waits for %d changes: SDL's update %ld, the host's own %ld\n", kChanges, sdlWaits,
              ownWaits);
  // How often SDL's update finds the answer there already varies with the server's pace;
  // the host's own never waits for it at all.
  EXPECT_LE(ownWaits, kChanges / 10)
      << "SDL's update of the same changes waited " << sdlWaits << " times";
  RecordProperty("sdl_update_waits", static_cast<int>(sdlWaits));
  SDL_DestroyWindow(other);
}

} // namespace
} // namespace gh::test
