// Safe writes through a temporary file renamed over the old one, bounded reads, the folder lock.
// SPDX-License-Identifier: MIT
#include "host/SafeFiles.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <utility>

#include "host/HeldFiles.h"

namespace gh {
namespace {

// What parts a path: Windows takes the backslash too.
#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// Both the making and the finding of temporary files go by this ending; with another one, files
// left under the old would no longer be cleaned up.
constexpr std::string_view kTemporarySuffix = ".new";
constexpr int kTemporaryAttempts = 100;
constexpr int kMostLinks = 40; // as the host allows on the way to a file

// The temporary files this process is writing: where locks do not work, they tell the
// process's own live ones from those it left after a failure.
class LiveTemporaries {
public:
  void Add(const std::string& name) {
    std::lock_guard hold(mutex_);
    names_.insert(name);
  }
  void Remove(const std::string& name) {
    std::lock_guard hold(mutex_);
    names_.erase(name);
  }
  bool Has(const std::string& name) {
    std::lock_guard hold(mutex_);
    return names_.contains(name);
  }

private:
  // Guards names_, as Live() gives the same set to whichever thread asks.
  std::mutex mutex_;
  std::set<std::string> names_;
};

LiveTemporaries& Live() {
  static LiveTemporaries live;
  return live;
}

// Answers false so that a caller can record the failure and return in one statement.
bool Fail(FileFailure& failure, int error, const std::string& message) {
  failure = {error, message};
  return false;
}

std::string CannotWrite(const std::string& path, int error) {
  return "cannot write " + path + ": " + ErrorText(error);
}

// Puts together what FolderOf and FileNameOf take apart: "." with "a" gives "a", "/" with "a"
// gives "/a" (not "//a"), and "save" with "a" gives "save/a".
std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

// The process number in a temporary file's name ("<base>.<process>-<n>.new"); 0 for none.
long ProcessInName(std::string_view entry) {
  // The entry must end in the suffix. "scores.412-7.new" shrinks to "scores.412-7", the part after
  // the last dot is "412-7", and the number read up to the dash is 412. "scores.new" has no dot
  // left and gives 0.
  entry.remove_suffix(kTemporarySuffix.size());
  const std::size_t dot = entry.find_last_of('.');
  if (dot == std::string_view::npos) {
    return 0;
  }
  const std::string_view middle = entry.substr(dot + 1);
  long process = 0;
  const auto [end, error] = std::from_chars(middle.data(), middle.data() + middle.size(), process);
  // The end is compared before it is read through: in "scores.412.new" the digits run to the end
  // of the middle part, where there is no dash to look at.
  return error == std::errc() && end != middle.data() + middle.size() && *end == '-' ? process : 0;
}

// Whether the temporary file at path is one that no running write holds.
bool IsLeftOver(const std::string& path, std::string_view entry, FileHandle file,
                FileCalls& calls) {
  // A lock gained here stays on the file until the caller has removed the name and closed the
  // handle. A writer that has made the file but not locked it yet then finds the lock taken and
  // tries another name.
  const int locked = calls.Lock(file);
  if (locked == 0) {
    return true; // every live one is locked by its writer
  }
  if (locked == EWOULDBLOCK || locked == EAGAIN) {
    return false;
  }
  // No locks here: told by the process named in it.
  const long process = ProcessInName(entry);
  if (process == calls.ProcessId()) {
    // The process number alone would call all of this process's own files live, those after a
    // failure included, so the set of names decides.
    return !Live().Has(path);
  }
  // A name without a process number has no writer to ask about and counts as left over. A number
  // that runs again as some other program keeps its file for now.
  return process == 0 || !calls.ProcessRuns(process);
}

// Whether a link is one to follow: the process's user's own (a dotfile manager's), or the
// system's. Another user who may write in a shared folder could point one anywhere the
// process may read or write.
bool IsTrusted(const FileInfo& link, FileCalls& calls) {
  const long user = calls.UserId();
  return user < 0 || link.owner < 0 || link.owner == user || link.owner == 0;
}

} // namespace

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    return true;
  }
  return path.starts_with('/') || path.starts_with('\\');
#else
  return path.starts_with('/');
#endif
}

// "scores" gives ".", "/scores" gives "/" and "save/scores" gives "save". The root needs its own
// case, since cutting at position 0 would leave an empty path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The length is tested as well because base and suffix may overlap: with base "a.new", the entry
// "a.new" both starts and ends rightly but is the target itself.
bool IsTemporaryName(std::string_view base, std::string_view entry) {
  if (!entry.starts_with(base) || !entry.ends_with(kTemporarySuffix) ||
      entry.size() < base.size() + kTemporarySuffix.size()) {
    return false;
  }
  if (entry.size() == base.size() + kTemporarySuffix.size()) {
    return true; // the one fixed name of old
  }
  // With base "scores", "scores2.new" fails here for want of the dot, while "scores.old.new"
  // passes and fails in the loop below, which takes just digits and dashes. "scores.412-7.new"
  // passes both.
  if (entry[base.size()] != '.' || entry.size() < base.size() + 1 + kTemporarySuffix.size() + 1) {
    return false;
  }
  const std::string_view middle =
      entry.substr(base.size() + 1, entry.size() - base.size() - 1 - kTemporarySuffix.size());
  for (const char c : middle) {
    if ((c < '0' || c > '9') && c != '-') {
      return false;
    }
  }
  return true;
}

int FollowLinks(const std::string& path, std::string& real, FileCalls& calls) {
  std::string current = path;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    FileInfo info;
    const int error = calls.InfoOfName(current, info);
    if (error == ENOENT || (error == 0 && info.kind != FileKind::Link)) {
      real = current;
      return 0;
    }
    if (error != 0) {
      return error;
    }
    if (!IsTrusted(info, calls)) {
      return EACCES;
    }
    std::string to;
    if (const int unread = calls.ReadLink(current, to); unread != 0) {
      return unread;
    }
    if (to.empty()) {
      return ENOENT;
    }
    current = IsAbsolutePath(to) ? to : Joined(FolderOf(current), to);
  }
  return ELOOP;
}

// The temporary file is made in the target's folder because a rename cannot cross from one file
// system to another. On success the caller owns the open, locked handle; on failure temporary and
// file are untouched.
int CreateTemporaryFor(const std::string& realTarget, std::string& temporary, FileHandle& file,
                       FileCalls& calls) {
  // Shared by all calls and raised on each attempt, so two threads writing the same target, or a
  // second attempt after a collision, use different names.
  static std::atomic<unsigned> serial = 0;
  FileInfo target;
  const bool targetExists = calls.InfoOfName(realTarget, target) == 0;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string name = realTarget + "." + std::to_string(calls.ProcessId()) + "-" +
                             std::to_string(++serial) + std::string(kTemporarySuffix);
    FileHandle made = kNoFile;
    const int error = calls.CreateNew(name, made);
    if (error == EEXIST) {
      continue;
    }
    if (error != 0) {
      return error;
    }
    // Locked at once. Should another process's clean-up have taken the name away in between,
    // the file has no name left (or that process holds the lock) and another name is tried.
    // Where nothing can be locked the file goes on unlocked.
    const int locked = calls.Lock(made);
    if (locked == EWOULDBLOCK || locked == EAGAIN) {
      calls.Close(made); // the clean-up that holds it removes it
      continue;
    }
    // Looked up after the lock is taken: from then on a clean-up that respects the lock leaves the
    // name alone, whereas a count taken earlier could be out of date at once.
    FileInfo info;
    if (const int unknown = calls.Info(made, info); unknown != 0) {
      calls.Close(made);
      calls.Remove(name);
      return unknown;
    }
    if (info.links == 0) {
      calls.Close(made);
      continue;
    }
    if (targetExists) {
      // Done while the file is still empty, so that the contents of a file with narrow permissions
      // are not written into one with the default mode.
      if (const int kept = calls.SetModeAndGroup(made, target.mode, target.group); kept != 0) {
        calls.Close(made);
        calls.Remove(name);
        return kept;
      }
    }
    // Entered when no step is left that can fail, so the error paths above have nothing to take
    // out of the set.
    Live().Add(name);
    temporary = name;
    file = made;
    return 0;
  }
  return EEXIST;
}

int PutInPlace(const std::string& temporary, const std::string& realTarget, FileHandle file,
               bool replaceExisting, FileCalls& calls, HeldFiles& held) {
  if (const int error = calls.Sync(file); error != 0) {
    return error;
  }
  // A file that another program holds is waited for (and the watched one stood in for).
  HeldFiles::Placed placed = HeldFiles::Placed::Target;
  if (const int error = replaceExisting ? held.Rename(temporary, realTarget, calls, placed)
                                        : calls.Rename(temporary, realTarget, false);
      error != 0) {
    return error;
  }
  Live().Remove(temporary);
  // The rename reaches the disk too. A file system that cannot force out a directory (or a
  // directory that cannot be opened for it) keeps it as well as it can.
  int synced = calls.SyncDirectory(FolderOf(realTarget));
  if (synced == EINVAL || synced == ENOTSUP || synced == EOPNOTSUPP || synced == EACCES ||
      synced == EBADF || synced == EPERM) {
    synced = 0;
  }
  if (synced == 0 && placed == HeldFiles::Placed::Target) {
    held.Replaced(realTarget, calls); // only now may a stand-in of it go
  }
  return synced;
}

// The file itself is not touched. Where locks do not work, a later clean-up in this process will
// take it for a left-over one.
void ForgetTemporary(const std::string& temporary) {
  Live().Remove(temporary);
}

// The names given to belongs have no folder and already end in the suffix. One file that cannot be
// removed does not stop the rest; the first such error is the answer.
int RemoveLeftoversIn(const std::string& directory,
                      const std::function<bool(std::string_view fileName)>& belongs,
                      FileCalls& calls) {
  std::vector<std::string> names;
  if (const int error = calls.List(directory, names); error != 0) {
    return error;
  }
  int result = 0;
  for (const std::string& entry : names) {
    if (!entry.ends_with(kTemporarySuffix) || !belongs(entry)) {
      continue;
    }
    const std::string path = Joined(directory, entry);
    // Opened for writing, without following a link: where locks need that (NFS), the lock
    // below works, and only a regular file is one that a write made.
    FileHandle file = kNoFile;
    if (calls.OpenExisting(path, true, false, file) != 0) {
      continue;
    }
    FileInfo info;
    if (calls.Info(file, info) == 0 && info.kind == FileKind::Regular &&
        IsLeftOver(path, entry, file, calls)) {
      // ENOENT means that another clean-up was quicker, which is no failure.
      if (const int error = calls.Remove(path); error != 0 && error != ENOENT && result == 0) {
        result = error;
      }
    }
    // Closing gives up the lock, so it has to follow the removal.
    calls.Close(file);
  }
  return result;
}

// Needs the path with its links already followed, as the temporary files lie beside the real file
// and carry its name.
int RemoveLeftovers(const std::string& realTarget, FileCalls& calls) {
  const std::string base = FileNameOf(realTarget);
  return RemoveLeftoversIn(
      FolderOf(realTarget), [&](std::string_view entry) { return IsTemporaryName(base, entry); },
      calls);
}

bool FileReplacement::Begin(const std::string& target, FileFailure& failure,
                            const ReplaceOptions& options) {
  Drop();
  options_ = options;
  named_ = target;
  if (const int error = FollowLinks(target, target_, calls_); error != 0) {
    return Fail(failure, error, CannotWrite(target, error));
  }
  FileInfo info;
  const int found = calls_.InfoOfName(target_, info);
  if (found != 0 && found != ENOENT) {
    return Fail(failure, found, CannotWrite(target, found));
  }
  if (found == 0) {
    if (info.kind != FileKind::Regular) {
      return Fail(failure, EISDIR, "cannot write " + target + ": it is not a regular file");
    }
    if (options.requireWritable) {
      FileHandle probe = kNoFile;
      if (const int error = calls_.OpenExisting(target_, true, false, probe); error != 0) {
        return Fail(failure, error, CannotWrite(target, error));
      }
      calls_.Close(probe);
    }
  }
  if (options.removeLeftovers) {
    RemoveLeftovers(target_, calls_); // should that fail, the write may still go through
  }
  if (const int error = CreateTemporaryFor(target_, temporary_, file_, calls_); error != 0) {
    file_ = kNoFile;
    return Fail(failure, error, CannotWrite(target, error));
  }
  if (found == ENOENT && options.newFileMode) {
    if (const int error = calls_.SetModeAndGroup(file_, *options.newFileMode, -1); error != 0) {
      Drop();
      return Fail(failure, error, CannotWrite(target, error));
    }
  }
  return true;
}

bool FileReplacement::Write(std::string_view bytes, FileFailure& failure) {
  if (file_ == kNoFile) {
    return Fail(failure, EBADF, CannotWrite(named_, EBADF));
  }
  if (const int error = calls_.Write(file_, bytes); error != 0) {
    Fail(failure, error, CannotWrite(named_, error));
    // After one failed write the temporary file is gone, and further calls to Write or Commit
    // answer EBADF. Half-written contents can thus not be committed.
    Drop();
    return false;
  }
  return true;
}

bool FileReplacement::Commit(FileFailure& failure) {
  if (file_ == kNoFile) {
    return Fail(failure, EBADF, CannotWrite(named_, EBADF));
  }
  const int placed =
      PutInPlace(temporary_, target_, file_, options_.replaceExisting, calls_, held_);
  if (placed != 0) {
    Fail(failure, placed, CannotWrite(named_, placed));
    if (placed != EEXIST || options_.replaceExisting) {
      Drop();
    }
    return false;
  }
  temporary_.clear();
  const FileHandle file = std::exchange(file_, kNoFile);
  if (const int error = calls_.Close(file); error != 0) {
    return Fail(failure, error, CannotWrite(named_, error));
  }
  return true;
}

// Changes the file name but not the folder, where the temporary file already lies: "save/a" with
// "b" becomes "save/b".
void FileReplacement::Retarget(const std::string& fileName) {
  named_ = Joined(FolderOf(named_), fileName);
  target_ = Joined(FolderOf(target_), fileName);
}

// May be called at any time and more than once: the handle and the name are each cleared when
// dealt with, so a second call finds nothing to do.
void FileReplacement::Drop() {
  if (file_ != kNoFile) {
    calls_.Close(std::exchange(file_, kNoFile));
  }
  if (!temporary_.empty()) {
    calls_.Remove(temporary_);
    Live().Remove(temporary_);
    temporary_.clear();
  }
}

bool WriteFileSafely(const std::string& target, std::string_view bytes, FileFailure& failure,
                     const ReplaceOptions& options, FileCalls& calls, HeldFiles& held) {
  FileReplacement replacement(calls, held);
  return replacement.Begin(target, failure, options) && replacement.Write(bytes, failure) &&
         replacement.Commit(failure);
}

bool MakeDirectories(const std::string& path, FileFailure& failure, FileCalls& calls) {
  FileInfo info;
  const int found = calls.InfoOfName(path, info);
  if (found == 0 && info.kind == FileKind::Directory) {
    return true;
  }
  if (found == 0 && info.kind == FileKind::Link) {
    std::string real;
    if (const int error = FollowLinks(path, real, calls); error != 0) {
      return Fail(failure, error, "cannot make the folder " + path + ": " + ErrorText(error));
    }
    // Goes on with the folder the link leads to, which also makes that folder when the link points
    // at a name that does not exist yet.
    if (real != path) {
      return MakeDirectories(real, failure, calls);
    }
  }
  if (found == 0) {
    return Fail(failure, ENOTDIR, "cannot make the folder " + path + ": " + ErrorText(ENOTDIR));
  }
  if (found != ENOENT) {
    return Fail(failure, found, "cannot make the folder " + path + ": " + ErrorText(found));
  }
  // Parents come first: for "a/b/c" where just "a" exists, the inner call makes "a/b" and this one
  // then "a/b/c". The recursion ends at a folder that exists, or at "." or "/".
  const std::string parent = FolderOf(path);
  if (parent != path && parent != "." && parent != "/" &&
      !MakeDirectories(parent, failure, calls)) {
    return false;
  }
  const int made = calls.MakeDirectory(path);
  // EEXIST is accepted because another process may have made the folder since it was looked for
  // above.
  if (made != 0 && made != EEXIST) {
    return Fail(failure, made, "cannot make the folder " + path + ": " + ErrorText(made));
  }
  return true;
}

FileReading ReadFileSafely(const std::string& path, std::size_t limit, FileCalls& calls) {
  FileReading reading;
  // Drops whatever was read, so that a refused reading carries a reason and no partial contents.
  auto refuse = [&](int error, const std::string& why) {
    reading.outcome = FileReading::Outcome::Refused;
    reading.bytes.clear();
    reading.failure = {error, "cannot read " + path + ": " + why};
    return reading;
  };
  FileHandle file = kNoFile;
  if (const int error = calls.OpenExisting(path, false, true, file); error != 0) {
    // A missing file is an outcome of its own, with no failure text, so callers can tell it from
    // one that cannot be read.
    if (error == ENOENT) {
      reading.outcome = FileReading::Outcome::Missing;
      return reading;
    }
    return refuse(error, ErrorText(error));
  }
  FileInfo info;
  int error = calls.Info(file, info);
  std::string why = ErrorText(error);
  if (error == 0 && info.kind != FileKind::Regular) {
    error = EINVAL;
    why = "it is not a regular file";
  } else if (error == 0 && info.size > limit) {
    error = EFBIG;
    why = "it is larger than " + std::to_string(limit / 1024) + " KB";
  }
  // Read to its end, but never past the limit, whatever size it said it had.
  std::string bytes;
  // Skipped when a check above has already set an error.
  while (error == 0) {
    char buffer[4096];
    std::size_t got = 0;
    error = calls.Read(file, buffer, sizeof buffer, got);
    why = ErrorText(error);
    if (error != 0 || got == 0) {
      break;
    }
    bytes.append(buffer, got);
    // A file of exactly the limit is accepted. With a limit of 10000, full reads bring the total
    // to 4096, 8192 and 12288, and the third is refused, so at most one buffer is held beyond the
    // limit.
    if (bytes.size() > limit) {
      error = EFBIG;
      why = "it is larger than " + std::to_string(limit / 1024) + " KB";
    }
  }
  calls.Close(file); // nothing was written that a failing close could lose
  if (error != 0) {
    return refuse(error, why);
  }
  reading.outcome = FileReading::Outcome::Read;
  reading.bytes = std::move(bytes);
  return reading;
}

// Closing gives up the lock. The lock file stays in the folder: were it removed, a process could
// lock a new file of that name while another still held the old one.
FolderLock::~FolderLock() {
  if (file_ != kNoFile) {
    calls_.Close(file_);
  }
}

FolderLock::Outcome FolderLock::Take(const std::string& directory, std::string& message) {
  FileInfo folder;
  // The folder is checked before the lock file, so that a missing folder is reported as Failed and
  // not as a folder that merely cannot be locked.
  int error = calls_.InfoOfName(directory, folder);
  if (error == 0 && folder.kind == FileKind::Link) {
    std::string real;
    error = FollowLinks(directory, real, calls_);
    if (error == 0) {
      error = calls_.InfoOfName(real, folder);
    }
  }
  if (error == 0 && folder.kind != FileKind::Directory) {
    error = ENOTDIR;
  }
  if (error != 0) {
    message = "cannot open the game folder " + directory + ": " + ErrorText(error);
    return Outcome::Failed;
  }
  const std::string path = Joined(directory, kLockFileName);
  auto unguarded = [&](int why) {
    message = "cannot lock the game folder " + directory + " (" + ErrorText(why) +
              "): a second copy of the game started in it would not be noticed";
    return Outcome::Unguarded;
  };
  // For writing, where locks need that; a folder that takes no new file (and has no lock file
  // yet), or a lock file that may only be read, gives the best that can be had.
  error = calls_.OpenExisting(path, true, false, file_);
  if (error == ENOENT) {
    error = calls_.CreateNew(path, file_);
    // Another copy made the lock file between the two calls, so it is opened like one that was
    // there from the start.
    if (error == EEXIST) {
      error = calls_.OpenExisting(path, true, false, file_);
    }
  }
  if (error == EACCES || error == EROFS || error == EPERM) {
    const int readOnly = calls_.OpenExisting(path, false, false, file_);
    // If reading is refused as well, the first error is kept, as it tells why the file could not
    // be written.
    error = readOnly == 0 ? 0 : error;
  }
  if (error != 0) {
    file_ = kNoFile;
    return unguarded(error);
  }
  FileInfo info;
  if (const int unknown = calls_.Info(file_, info);
      unknown != 0 || info.kind != FileKind::Regular) {
    calls_.Close(std::exchange(file_, kNoFile));
    return unguarded(unknown != 0 ? unknown : EINVAL);
  }
  const int locked = calls_.Lock(file_);
  if (locked == 0) {
    // The handle stays open in file_, and the lock lasts as long as it does.
    return Outcome::Held;
  }
  calls_.Close(std::exchange(file_, kNoFile));
  // EACCES is included because some systems' lock calls give it for a lock that another process
  // holds.
  if (locked == EWOULDBLOCK || locked == EAGAIN || locked == EACCES) {
    message = "the game is already running in " + directory;
    return Outcome::Busy;
  }
  return unguarded(locked);
}

} // namespace gh
