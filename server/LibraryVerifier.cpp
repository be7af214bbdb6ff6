// The replay layer's verification in the worker's own thread. A replay plays in a scratch folder
// that it makes the current directory, so each verifying thread has a current directory of its
// own (Linux's unshare(CLONE_FS)); where that is refused, verifications take turns.
// SPDX-License-Identifier: MIT
#include <sched.h>

#include <fstream>

#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/VerifyReplay.h"
#include "server/ReplayVerifier.h"
#include "server/Sha256.h"

namespace gh::server {
namespace {

namespace fs = std::filesystem;

// Whether this thread's current directory is its own.
bool OwnCurrentDirectory() {
  static thread_local const bool own = ::unshare(CLONE_FS) == 0;
  return own;
}

std::mutex sharedDirectory;

} // namespace

LibraryVerifier::LibraryVerifier(fs::path gameFolder, fs::path scratch)
    : gameFolder_(std::move(gameFolder)), scratch_(std::move(scratch)) {}

fs::path LibraryVerifier::FolderFor(const std::string& speedFile) {
  std::lock_guard lock(mutex_);
  const fs::path folder = scratch_ / ("speed-" + Sha256Hex(speedFile).substr(0, 16));
  if (!fs::exists(folder / "Speed.Dat")) {
    fs::create_directories(folder);
    std::ofstream(folder / "Speed.Dat.new", std::ios::binary) << speedFile;
    fs::rename(folder / "Speed.Dat.new", folder / "Speed.Dat");
  }
  return folder;
}

VerifiedRun LibraryVerifier::Verify(const Replay& replay, std::string_view bytes) {
  std::string speedFile;
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name == "Speed.Dat" && file.contents) {
      speedFile = *file.contents;
    }
  }
  const ReplayFolders folders{FolderFor(speedFile), gameFolder_};
  ReplayVerification verification;
  if (OwnCurrentDirectory()) {
    verification = VerifyReplay(bytes, folders);
  } else {
    std::lock_guard lock(sharedDirectory);
    verification = VerifyReplay(bytes, folders);
  }
  VerifiedRun run;
  run.verified = verification.verified();
  run.firstDifference = verification.outcome == ReplayVerification::Outcome::Unplayable
                            ? verification.failure
                            : verification.firstDifference;
  run.score = verification.score;
  run.nameTyped = verification.nameTyped;
  run.emulatedSeconds = verification.emulatedSeconds;
  run.finalFrameDigest = verification.lastFrameDigest;
  return run;
}

} // namespace gh::server
