// How a test starts a real program beside it, and how it ended.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace gh::test {

// Where a started program's standard output leads. It is caught in a file, or in a pipe or a
// socket whose other end the test reads; or it goes to /dev/null.
enum class OutputTo { File, Pipe, Socket, DevNull };

// How a test starts a real program: standard input from /dev/null, both outputs caught, SDL
// on its dummy drivers.
struct ProgramStart {
  std::string executable = GH_EXECUTABLE;
  std::vector<std::string> arguments;
  // Where it starts; the test's own current directory when empty.
  std::filesystem::path directory;
  // Variables set for it over the test's environment; an empty value unsets one.
  std::vector<std::pair<std::string, std::string>> environment;
  // When it is still running after this long it is sent SIGTERM, which SDL takes as the
  // window being closed; 0 for never.
  double endAfterSeconds = 0;
  // Then killed when it is still running after this long.
  double timeoutSeconds = 10;
  // Run as the user nobody, so that file permissions count though the tests run as root.
  bool asNobody = false;
  OutputTo output = OutputTo::File;
  // Standard error: caught in a file, or to /dev/null.
  OutputTo errors = OutputTo::File;
};

struct ProgramEnd {
  bool exited = false; // false when it had to be killed
  int status = -1;
  int signal = 0;     // the signal that ended it, when one did (SIGKILL when it had to be killed)
  std::string output; // standard output
  std::string errors; // standard error
  double seconds = 0;
};

// A program running beside the test.
class ChildProgram {
public:
  explicit ChildProgram(ProgramStart start);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }
  // True until it has ended.
  bool Running();
  // What it has written to standard output so far, when that goes to a pipe or a socket.
  const std::string& OutputSoFar();
  // Sends it SIGTERM now, as endAfterSeconds does.
  void Stop();
  // Waits for it to end (ending it as the start says) and tells how it ended.
  ProgramEnd Finish();

private:
  ProgramStart start_;
  std::filesystem::path outputs_;
  pid_t pid_ = -1;
  // The test's end of a pipe or socket the program writes its standard output to.
  int outputReader_ = -1;
  std::string readOutput_;
  double startedAt_ = 0;
  // Its wait status once Running has seen it end.
  std::optional<int> endStatus_;
};

// Starts the program and waits for its end.
ProgramEnd RunProgram(const ProgramStart& start);

} // namespace gh::test
