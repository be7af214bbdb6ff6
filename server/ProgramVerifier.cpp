// The game program's --verify in a child process: what it prints is the comparison.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "replay/Replay.h"
#include "server/ReplayVerifier.h"
#include "server/Rules.h"
#include "server/Sha256.h"

namespace gh::server {
namespace {

namespace fs = std::filesystem;

// Runs the game program as a child process and turns its exit code and printed text into a
// VerifiedRun. Verify writes the replay into a folder of its own, FolderFor supplies a game folder
// holding that replay's Speed.Dat, and RunChild starts the program, collects both of its streams
// and kills it at the time limit. Game folders are kept and shared between runs with the same
// speed file, while a run's own folder is removed afterwards. The mutex guards the making of game
// folders and the run counter.
struct ChildEnd {
  bool exited = false;
  int status = -1;
  std::string output;
  std::string errors;
};

ChildEnd RunChild(const std::vector<std::string>& arguments, const fs::path& home,
                  double timeoutSeconds) {
  ChildEnd end;
  int out[2], err[2];
  // Close-on-exec keeps these ends out of a program that another thread starts at the same moment.
  // A stray copy of a write end would hold back the end of file that the loop below waits for.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    end.errors = "cannot make a pipe";
    return end;
  }
  const std::string homeVariable = "HOME=" + home.string();
  const std::string tmpVariable = "TMPDIR=" + home.string();
  // Made before the fork: the child of a threaded process only calls what is safe there.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  char* environment[] = {const_cast<char*>(homeVariable.c_str()),
                         const_cast<char*>(tmpVariable.c_str()), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argv[0], argv.data(), environment);
    _exit(127);
  }
  // The parent has to let go of its write ends, or read would never report the end of a stream
  // after the child is done.
  close(out[1]);
  close(err[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  // Both streams are polled together, so a child that fills the pipe of one is not stalled while
  // the parent waits on the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  bool late = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents) {
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          close(fds[i].fd);
          // poll passes over a negative descriptor, so a finished stream can stay in the array,
          // and the clean-up after the loop does not close it twice.
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? end.output : end.errors).append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
  }
  if (late) {
    kill(child, SIGKILL);
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) {
      close(fd.fd);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  end.exited = !late && WIFEXITED(status);
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

// Gives the rest of the line behind the first occurrence of start, or an empty string when there
// is none. For "first difference: none\n", from is 18 and the newline is at 22, so four characters
// come back. Without a newline the count is huge and substr cuts it at the end of the text.
std::string LineAfter(const std::string& text, const std::string& start) {
  const auto at = text.find(start);
  if (at == std::string::npos) {
    return "";
  }
  const auto from = at + start.size();
  return text.substr(from, text.find('\n', from) - from);
}

} // namespace

ProgramVerifier::ProgramVerifier(fs::path program, fs::path gameFolder, fs::path scratch,
                                 double timeoutSeconds)
    : program_(std::move(program)), gameFolder_(std::move(gameFolder)),
      scratch_(std::move(scratch)), timeoutSeconds_(timeoutSeconds) {}

fs::path ProgramVerifier::FolderFor(const std::string& speedFile) {
  std::lock_guard lock(mutex_);
  const fs::path folder = scratch_ / ("game-" + Sha256Hex(speedFile).substr(0, 16));
  if (!fs::exists(folder / "Speed.Dat")) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(gameFolder_)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && (name.ends_with(".Pic") || name.ends_with(".Snd"))) {
        fs::copy_file(entry.path(), folder / name, fs::copy_options::overwrite_existing);
      }
    }
    // Speed.Dat arrives last and by rename, because its presence is what marks the folder as
    // complete. A copy that breaks off earlier leaves no Speed.Dat, and the next call fills the
    // folder again.
    std::ofstream(folder / "Speed.Dat.new", std::ios::binary) << speedFile;
    fs::rename(folder / "Speed.Dat.new", folder / "Speed.Dat");
  }
  return folder;
}

VerifiedRun ProgramVerifier::Verify(const Replay& replay, std::string_view bytes) {
  VerifiedRun run;
  std::string speedFile;
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name == "Speed.Dat" && file.contents) {
      speedFile = *file.contents;
    }
  }
  unsigned number;
  {
    // The lock ends with this block, before FolderFor takes the same mutex; a std::mutex cannot be
    // locked twice by one thread.
    std::lock_guard lock(mutex_);
    number = next_++;
  }
  std::error_code error;
  const fs::path home =
      scratch_ / ("run-" + std::to_string(getpid()) + "-" + std::to_string(number));
  fs::create_directories(home, error);
  const fs::path file = home / "replay.ghreplay";
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const ChildEnd end = RunChild(
      {program_.string(), "--game-dir", FolderFor(speedFile).string(), "--verify", file.string()},
      home, timeoutSeconds_);
  fs::remove_all(home, error);
  if (!end.exited) {
    run.firstDifference = "the replay did not end within " +
                          std::to_string(static_cast<int>(timeoutSeconds_)) + " s of verifying";
    return run;
  }
  const std::string difference = LineAfter(end.output, "first difference: ");
  // The padding spaces are part of the match. When the line is absent, atof gets an empty string
  // and gives 0.
  run.emulatedSeconds = std::atof(LineAfter(end.output, "replayed          ").c_str());
  // With no difference found, the results recorded in the replay are also those of the re-play, so
  // they are taken from there and not parsed from the output.
  if (end.status == 0 && difference == "none") {
    run.verified = true;
    run.score = replay.result.score;
    run.nameTyped = TypedBestScoreName(replay);
    run.finalFrameDigest = replay.result.lastFrameDigest;
  } else if (end.status == 1) {
    run.firstDifference = difference.empty() ? "the results differ" : difference;
  } else {
    // Other exit codes, such as the 127 of a failed execve, are explained by the child's error
    // text without its trailing newlines.
    std::string why = end.errors;
    while (!why.empty() && why.back() == '\n') {
      why.pop_back();
    }
    run.firstDifference = why.empty() ? "the replay could not be played" : why;
  }
  return run;
}

} // namespace gh::server
