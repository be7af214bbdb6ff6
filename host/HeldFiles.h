// Files another program holds: waits that grow, and the best score's stand-in while it lasts.
// SPDX-License-Identifier: MIT
#pragma once

// Files that another program holds open without sharing them (a virus scanner, a backup, an
// editor): the calls wait for it to let go, with pauses that grow, and the best score's file
// has a stand-in beside it for as long as that program does not let go.
//
// A call finds a file held when the system answers EBUSY (Windows' sharing violations; POSIX
// systems have none for files), or for a rename as FileCalls::RenameFoundHeld says. Every file put
// in place is waited for briefly, as for a scanner's glance. The one watched file (the best
// score's, HeldFiles::Watch) is waited for longer, with the host told so that the player sees why
// the game stands still; when it stays held, its stand-in, the file's name and kStandInSuffix in
// the same folder, takes what the file should: a save's new content, renamed there whole, or for a
// read the content the program last had of the file. While the stand-in stands, every read of the
// file goes to it; the first save that the file takes again removes it, after the file is safely in
// place. What a stand-in that a program's end left behind holds goes back into the file at the next
// start (app/PendingScore.h).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/FileCalls.h"
#include "host/SafeFiles.h"

namespace gh {

// How long a call is tried again while its file is held: pauses that double from the first
// up to the longest, until the file has been waited for the most seconds in all.
struct Patience {
  double firstPause = 0.05;
  double longestPause = 1.0;
  double most = 10.0;
};

// Every file put in place: a second in pauses of 50 ms.
inline constexpr Patience kBriefPatience{0.05, 0.05, 0.95};
// The watched file: ten seconds, the pauses growing to a second.
inline constexpr Patience kLongPatience{0.05, 1.0, 10.0};

// The time and the sleep of the waits: the system's, or a test's.
class WaitClock {
public:
  virtual ~WaitClock() = default;
  virtual double Seconds() = 0;
  virtual void Sleep(double seconds) = 0;
};

WaitClock& SystemWaitClock();

// Calls call until its answer no longer says the file is held (isHeld; none: EBUSY), or
// until the patience is used up (its last answer then). between is called before each pause.
int RetryWhileHeld(const std::function<int()>& call, const Patience& patience, WaitClock& clock,
                   const std::function<void()>& between = {},
                   const std::function<bool(int)>& isHeld = {});

// Why the program waits for the watched file.
enum class HeldFileWait { ToRead, ToSave };

// Told of the waits for the watched file (the window shows them).
class HeldFileObserver {
public:
  virtual ~HeldFileObserver() = default;
  // The file is held: at the start of the wait and again before each pause.
  virtual void Waiting(const std::string& fileName, HeldFileWait why) = 0;
  // The wait has ended, the file let go or not.
  virtual void WaitOver() = 0;
  // The stand-in now holds what the file should.
  virtual void StoodIn(const std::string& fileName, const std::string& standInName) = 0;
};

// What a read of the watched file that found it held does instead.
struct HeldRead {
  int error = 0;       // the read's last answer: 0 when the file was let go meanwhile
  std::string standIn; // otherwise the stand-in to read, when there is one
};

class HeldFiles {
public:
  static constexpr std::string_view kStandInSuffix = ".pending";

  explicit HeldFiles(WaitClock& clock = SystemWaitClock()) : clock_(&clock) {}

  // The stand-in's name for a file.
  static std::string StandInFor(const std::string& path) {
    return path + std::string(kStandInSuffix);
  }

  // Watches the file at path (links followed). content: the file's bytes as the program has
  // them, which a read gets when the file stays held; none when they are not known.
  // standingIn: its stand-in is there already and holds the newer content.
  void Watch(const std::string& path, std::optional<std::string> content, bool standingIn,
             FileCalls& calls = HostFileCalls());
  void Unwatch();
  void SetObserver(HeldFileObserver* observer) { observer_ = observer; }
  HeldFileObserver* observer() const { return observer_; }
  void SetPatience(const Patience& patience) { patience_ = patience; }
  WaitClock& clock() const { return *clock_; }

  bool standingIn() const { return standingIn_; }
  const std::optional<std::string>& content() const { return content_; }

  // Where a read of path goes: the stand-in while it stands in for path, path otherwise.
  const std::string& PlaceToRead(const std::string& path, FileCalls& calls = HostFileCalls());
  // Reads a whole file as ReadFileSafely does, from PlaceToRead; the watched file, when
  // another program holds it, as the program has it.
  FileReading Read(const std::string& path, std::size_t limit, FileCalls& calls = HostFileCalls());

  // A read of path found it held; tryAgain reads again, answering EBUSY while it is held.
  // The watched file is waited for; when it stays held, the stand-in is made from the content
  // the program has (when it has one and can write it) and named to be read instead. Any
  // other file is not waited for.
  HeldRead ReadWhenHeld(const std::string& path, const std::function<int()>& tryAgain,
                        FileCalls& calls = HostFileCalls());

  // A check that path may be written found it held; tryAgain checks again. For the watched
  // file: 0 when it was let go or stays held (its save goes to the stand-in then), else the
  // check's error. Any other file keeps the check's answer (EBUSY).
  int WriteAccessWhenHeld(const std::string& path, const std::function<int()>& tryAgain,
                          FileCalls& calls = HostFileCalls());

  // Where Rename put a file's new content.
  enum class Placed { Target, StandIn };

  // Renames temporary over realTarget, waiting while realTarget is held; the watched file's
  // new content goes to its stand-in when the file stays held.
  int Rename(const std::string& temporary, const std::string& realTarget, FileCalls& calls,
             Placed& placed);
  // realTarget has safely taken its new content (the rename forced out): a stand-in it had
  // is removed.
  void Replaced(const std::string& realTarget, FileCalls& calls);

private:
  bool IsWatched(const std::string& path, FileCalls& calls);
  // Waits with the patience for the watched file, telling the observer.
  int WaitFor(const std::function<int()>& tryAgain, HeldFileWait why,
              const std::function<bool(int)>& isHeld = {});

  WaitClock* clock_;
  Patience patience_ = kLongPatience;
  HeldFileObserver* observer_ = nullptr;
  bool watching_ = false;
  std::string named_; // the file's name as given
  std::string real_;  // the file it stands for, links followed
  std::string standIn_;
  std::uint64_t folderDevice_ = 0;
  std::uint64_t folderInode_ = 0;
  std::optional<std::string> content_;
  bool standingIn_ = false;
  // The file was waited for to the end of the patience and has not been let go since: the
  // calls after do not wait again.
  bool heldForGood_ = false;
};

// The program's own.
HeldFiles& HostHeldFiles();

} // namespace gh
