// A real program run beside the test: started, its output caught, stopped or waited for.
// SPDX-License-Identifier: MIT
#include "support/ChildProgram.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

// Forks and execs a program with its standard streams redirected, then reports how it ended. The
// constructor makes a scratch directory, opens a pipe or socket pair if asked, and forks; Finish
// polls until the child is reaped, then gathers its output. Running and Finish can both reap the
// child, so they share its wait status through endStatus_.
constexpr uid_t kNobody = 65534;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ReadIfThere(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::exists(file, error) ? ReadBytes(file) : std::string();
}

} // namespace

ChildProgram::ChildProgram(ProgramStart start) : start_(std::move(start)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "gh-outputs-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  outputs_ = pattern;
  const std::string output = (outputs_ / "stdout").string();
  const std::string errors = (outputs_ / "stderr").string();
  std::vector<std::string> words{start_.executable};
  words.insert(words.end(), start_.arguments.begin(), start_.arguments.end());
  // These pointers lead into the strings of words, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  int ends[2] = {-1, -1};
  // Close-on-exec keeps the spare descriptors out of the new program; the copy dup2 makes on
  // descriptor 1 does not carry the flag.
  if (start_.output == OutputTo::Pipe && ::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (start_.output == OutputTo::Socket &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  startedAt_ = Now();
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // The child changes directory before execv, so a relative executable path is resolved from the
    // new directory.
    if (!start_.directory.empty() && ::chdir(start_.directory.c_str()) != 0) {
      ::_exit(127);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    int out = -1;
    switch (start_.output) {
    case OutputTo::File: out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); break;
    case OutputTo::DevNull: out = ::open("/dev/null", O_WRONLY); break;
    case OutputTo::Pipe:
    case OutputTo::Socket: out = ends[1]; break;
    }
    const int err = start_.errors == OutputTo::DevNull
                        ? ::open("/dev/null", O_WRONLY)
                        : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Applied after the dummy drivers are set, so an entry here can replace or unset those too.
    for (const auto& [name, value] : start_.environment) {
      value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The group goes first, since after setuid the process may no longer change it. The output
    // files are already open by now, so they stay writable.
    if (start_.asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Non-blocking reads let OutputSoFar return at once while the child is silent.
  if (ends[0] >= 0) {
    ::close(ends[1]);
    outputReader_ = ends[0];
    ::fcntl(outputReader_, F_SETFL, O_NONBLOCK);
  }
}

const std::string& ChildProgram::OutputSoFar() {
  char buffer[4096];
  ssize_t got = 0;
  while (outputReader_ >= 0 && (got = ::read(outputReader_, buffer, sizeof buffer)) > 0) {
    readOutput_.append(buffer, static_cast<std::size_t>(got));
  }
  return readOutput_;
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0 && !endStatus_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outputReader_ >= 0) {
    ::close(outputReader_);
  }
  std::error_code ignored;
  std::filesystem::remove_all(outputs_, ignored);
}

bool ChildProgram::Running() {
  int status = 0;
  // waitpid hands out an ended child's status only once, so it is kept for Finish and the
  // destructor.
  if (pid_ > 0 && !endStatus_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
    endStatus_ = status;
  }
  return pid_ > 0 && !endStatus_;
}

void ChildProgram::Stop() {
  if (pid_ > 0 && !endStatus_) {
    ::kill(pid_, SIGTERM);
  }
}

ProgramEnd ChildProgram::Finish() {
  ProgramEnd end;
  bool terminated = false;
  int status = 0;
  while (true) {
    const bool done = endStatus_ || ::waitpid(pid_, &status, WNOHANG) == pid_;
    status = endStatus_.value_or(status);
    end.seconds = Now() - startedAt_;
    if (done) {
      end.exited = WIFEXITED(status);
      // An exit with code 3 gives status 3 and signal 0; a death by SIGTERM gives status -1 and
      // signal 15.
      end.status = end.exited ? WEXITSTATUS(status) : -1;
      end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      break;
    }
    // Both limits count from the start: with 2 and 10 seconds, SIGTERM goes out once after 2 and
    // SIGKILL after 10, leaving about 8 to close down.
    if (!terminated && start_.endAfterSeconds > 0 && end.seconds > start_.endAfterSeconds) {
      ::kill(pid_, SIGTERM);
      terminated = true;
    }
    if (end.seconds > start_.timeoutSeconds) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      end.signal = SIGKILL;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // Read only after the child has ended, so its last output is included; with DevNull there is no
  // file and the text is empty.
  end.output = outputReader_ >= 0 ? OutputSoFar() : ReadIfThere(outputs_ / "stdout");
  end.errors = ReadIfThere(outputs_ / "stderr");
  return end;
}

ProgramEnd RunProgram(const ProgramStart& start) {
  return ChildProgram(start).Finish();
}

} // namespace gh::test
