// The program's diagnostics: where a stream leads, the program's name, the noise filtered.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "host/sdl/Diagnostics.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

// Where a stream leads decides whether the window is the console: a file or a pipe is read
// by someone; /dev/null, a socket (the desktop session's journal) and a closed descriptor
// are not.
TEST(StreamEnd, FilesAndPipesAreReadDevNullSocketsAndClosedDescriptorsAreNot) {
  test::ScratchDirectory directory;
  const int file = ::open((directory.path() / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  int pipeEnds[2] = {-1, -1};
  int socketEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socketEnds), 0);
  const int null = ::open("/dev/null", O_WRONLY);
  const int closed = ::dup(file);
  ::close(closed);
  EXPECT_EQ(EndOf(file), StreamEnd::FileOrPipe);
  EXPECT_EQ(EndOf(pipeEnds[1]), StreamEnd::FileOrPipe);
  EXPECT_EQ(EndOf(null), StreamEnd::Nowhere);
  EXPECT_EQ(EndOf(socketEnds[0]), StreamEnd::Nowhere);
  EXPECT_EQ(EndOf(closed), StreamEnd::Nowhere);
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal >= 0) {
    EXPECT_EQ(EndOf(terminal), StreamEnd::Terminal);
    ::close(terminal);
  }
  for (int fd : {file, pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1], null}) {
    ::close(fd);
  }
}

TEST(Diagnostics, EveryLineCarriesTheProgramsName) {
  testing::internal::CaptureStderr();
  std::fputs("buffered before, ", stderr);
  Diagnose("screenshot not saved: /nowhere: Permission denied");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "buffered before, glimmerhunter: screenshot not saved: /nowhere: Permission denied\n");
}

// The noise of the sound and display libraries goes; everything else stays, in its order,
// the last line kept even without its line end.
TEST(StandardErrorFilter, DropsOnlyTheKnownNoise) {
  const std::string caught = "ALSA lib confmisc.c:855:(parse_card) cannot find card '0'\n"
                             "SDL: something worth knowing\n"
                             "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n"
                             "couldn't open play stream: No such file or directory\n"
                             "error: XDG_RUNTIME_DIR is invalid or not set in the environment.\n"
                             "a last line";
  EXPECT_EQ(StandardErrorFilter::WithoutNoise(caught), "SDL: something worth knowing\na last line");

  testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    std::fputs("ALSA lib conf.c:5180: error\n", stderr);
    std::fputs("kept\n", stderr);
  }
  std::fputs("after\n", stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kept\nafter\n");
}

} // namespace
} // namespace gh
