// The waits for a file that another program holds, and the watched file's stand-in.
// SPDX-License-Identifier: MIT
#include "host/HeldFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "host/SafeFiles.h"

namespace gh {
namespace {

// The largest file whose content a save keeps for the reads that find the file held.
constexpr std::size_t kLargestKeptContent = 64 * 1024;

class SystemClock final : public WaitClock {
public:
  double Seconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Sleep(double seconds) override {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

// Windows' names do not tell capitals from small letters; POSIX's do.
bool SameName(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
#else
  return a == b;
#endif
}

} // namespace

WaitClock& SystemWaitClock() {
  static SystemClock clock;
  return clock;
}

int RetryWhileHeld(const std::function<int()>& call, const Patience& patience, WaitClock& clock,
                   const std::function<void()>& between, const std::function<bool(int)>& isHeld) {
  auto held = [&](int answer) { return isHeld ? isHeld(answer) : answer == EBUSY; };
  // Sums of pauses are not exact in binary: what lies within a microsecond is there.
  constexpr double kSlack = 1e-6;
  double waited = 0.0;
  double pause = patience.firstPause;
  for (;;) {
    const int answer = call();
    if (!held(answer) || waited >= patience.most - kSlack) {
      return answer;
    }
    if (between) {
      between();
    }
    const double nap = std::min(pause, patience.most - waited);
    const double before = clock.Seconds();
    clock.Sleep(nap);
    // The time slept, as the clock says (a sleep may take longer), and never less than asked.
    waited += std::max(nap, clock.Seconds() - before);
    pause = std::min(pause * 2, patience.longestPause);
  }
}

void HeldFiles::Watch(const std::string& path, std::optional<std::string> content, bool standingIn,
                      FileCalls& calls) {
  Unwatch();
  std::string real;
  FileInfo folder;
  if (FollowLinks(path, real, calls) != 0 || calls.InfoOfName(FolderOf(real), folder) != 0) {
    return; // a file that cannot be found again is not watched
  }
  watching_ = true;
  named_ = path;
  real_ = real;
  standIn_ = StandInFor(real);
  folderDevice_ = folder.device;
  folderInode_ = folder.inode;
  content_ = std::move(content);
  standingIn_ = standingIn;
}

void HeldFiles::Unwatch() {
  watching_ = false;
  standingIn_ = false;
  heldForGood_ = false;
  content_.reset();
  named_.clear();
  real_.clear();
  standIn_.clear();
}

bool HeldFiles::IsWatched(const std::string& path, FileCalls& calls) {
  if (!watching_) {
    return false;
  }
  const std::string name = FileNameOf(path);
  if (!SameName(name, FileNameOf(named_)) && !SameName(name, FileNameOf(real_))) {
    return false; // most files are told apart by their name alone
  }
  std::string real;
  FileInfo folder;
  return FollowLinks(path, real, calls) == 0 && SameName(FileNameOf(real), FileNameOf(real_)) &&
         calls.InfoOfName(FolderOf(real), folder) == 0 && folder.device == folderDevice_ &&
         folder.inode == folderInode_;
}

const std::string& HeldFiles::PlaceToRead(const std::string& path, FileCalls& calls) {
  return standingIn_ && IsWatched(path, calls) ? standIn_ : path;
}

FileReading HeldFiles::Read(const std::string& path, std::size_t limit, FileCalls& calls) {
  FileReading reading = ReadFileSafely(PlaceToRead(path, calls), limit, calls);
  if (reading.outcome == FileReading::Outcome::Refused && reading.failure.error == EBUSY &&
      content_ && content_->size() <= limit && IsWatched(path, calls)) {
    reading = {FileReading::Outcome::Read, *content_, {}};
  }
  return reading;
}

int HeldFiles::WaitFor(const std::function<int()>& tryAgain, HeldFileWait why,
                       const std::function<bool(int)>& isHeld) {
  if (heldForGood_) {
    return tryAgain(); // waited for once already: tried, not waited for
  }
  bool waited = false;
  const int answer = RetryWhileHeld(
      tryAgain, patience_, *clock_,
      [&] {
        waited = true;
        if (observer_ != nullptr) {
          observer_->Waiting(FileNameOf(named_), why);
        }
      },
      isHeld);
  if (waited && observer_ != nullptr) {
    observer_->WaitOver();
  }
  return answer;
}

HeldRead HeldFiles::ReadWhenHeld(const std::string& path, const std::function<int()>& tryAgain,
                                 FileCalls& calls) {
  if (!IsWatched(path, calls)) {
    return {EBUSY, {}};
  }
  const int answer = WaitFor(tryAgain, HeldFileWait::ToRead);
  if (answer != EBUSY) {
    heldForGood_ = false;
    return {answer, {}};
  }
  heldForGood_ = true;
  if (standingIn_) {
    return {EBUSY, standIn_};
  }
  // The content as the program had it at its start or wrote it since: what the file would
  // give, had nobody else written it meanwhile.
  FileFailure failure;
  if (!content_ ||
      !WriteFileSafely(standIn_, *content_, failure, {.requireWritable = false}, calls, *this)) {
    return {EBUSY, {}};
  }
  standingIn_ = true;
  if (observer_ != nullptr) {
    observer_->StoodIn(FileNameOf(named_), FileNameOf(standIn_));
  }
  return {EBUSY, standIn_};
}

int HeldFiles::WriteAccessWhenHeld(const std::string& path, const std::function<int()>& tryAgain,
                                   FileCalls& calls) {
  if (!IsWatched(path, calls)) {
    return EBUSY;
  }
  const int answer = WaitFor(tryAgain, HeldFileWait::ToSave);
  if (answer == EBUSY) {
    heldForGood_ = true;
    return 0; // the save goes to the stand-in
  }
  heldForGood_ = false;
  return answer;
}

int HeldFiles::Rename(const std::string& temporary, const std::string& realTarget, FileCalls& calls,
                      Placed& placed) {
  placed = Placed::Target;
  auto rename = [&] { return calls.Rename(temporary, realTarget, true); };
  auto held = [&](int answer) { return calls.RenameFoundHeld(answer); };
  if (!IsWatched(realTarget, calls)) {
    return RetryWhileHeld(rename, kBriefPatience, *clock_, {}, held);
  }
  // What a read that finds the file held gets from now on: read before it is renamed.
  const FileReading written = ReadFileSafely(temporary, kLargestKeptContent, calls);
  std::optional<std::string> content;
  if (written.outcome == FileReading::Outcome::Read) {
    content = written.bytes;
  }
  const int answer = WaitFor(rename, HeldFileWait::ToSave, held);
  if (!held(answer)) {
    if (answer == 0) {
      heldForGood_ = false;
      content_ = std::move(content);
    }
    return answer;
  }
  heldForGood_ = true;
  // The stand-in is the program's own: what is there goes. Where it cannot, the save fails
  // as the held file made it fail.
  if (calls.Rename(temporary, standIn_, true) != 0) {
    return answer;
  }
  placed = Placed::StandIn;
  standingIn_ = true;
  content_ = std::move(content);
  if (observer_ != nullptr) {
    observer_->StoodIn(FileNameOf(named_), FileNameOf(standIn_));
  }
  return 0;
}

void HeldFiles::Replaced(const std::string& realTarget, FileCalls& calls) {
  if (standingIn_ && IsWatched(realTarget, calls)) {
    // Should it not go, the next start finds the file as good and removes it then.
    calls.Remove(standIn_);
    standingIn_ = false;
  }
}

HeldFiles& HostHeldFiles() {
  static HeldFiles held;
  return held;
}

} // namespace gh
