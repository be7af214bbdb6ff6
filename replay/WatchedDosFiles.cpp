// The DOS file services with every write shown to the tracker under the file's own name.
// SPDX-License-Identifier: MIT
#include "replay/WatchedDosFiles.h"

namespace gh {

// Passes the calls on to DosFiles and shows the tracker what really changed, under names kept by
// handle. The opening calls go through Remember, which files a name only when the open succeeded;
// Write and Truncate look it up again, and Close drops it.
DosOpenResult WatchedDosFiles::Remember(DosOpenResult opened, const std::string& name) {
  if (opened.error == DosError::None) {
    names_[opened.handle] = name;
  }
  return opened;
}

// A handle that was not opened through these overrides shows as "?". That string is static because
// the result is a reference.
const std::string& WatchedDosFiles::NameOf(DosHandle handle) const {
  static const std::string unknown = "?";
  auto found = names_.find(handle);
  return found == names_.end() ? unknown : found->second;
}

DosOpenResult WatchedDosFiles::Create(const std::string& name) {
  return Remember(DosFiles::Create(name), name);
}

DosOpenResult WatchedDosFiles::OpenWrite(const std::string& name) {
  return Remember(DosFiles::OpenWrite(name), name);
}

DosOpenResult WatchedDosFiles::OpenBinary(const std::string& name) {
  return Remember(DosFiles::OpenBinary(name), name);
}

DosOpenResult WatchedDosFiles::CreateUnique(const std::string& stem, std::string& createdName) {
  return Remember(DosFiles::CreateUnique(stem, createdName), stem);
}

DosCountResult WatchedDosFiles::Write(DosHandle handle, std::string_view bytes) {
  const DosCountResult written = DosFiles::Write(handle, bytes);
  if (written.error == DosError::None) {
    // Only the bytes that were taken are shown: if 6 of 10 were written, the tracker sees the
    // first 6.
    tracker_.OnFileWrite(NameOf(handle), bytes.substr(0, written.count));
  }
  return written;
}

DosError WatchedDosFiles::Truncate(DosHandle handle, std::int64_t length) {
  const DosError error = DosFiles::Truncate(handle, length);
  if (error == DosError::None) {
    tracker_.OnFileTruncate(NameOf(handle), length);
  }
  return error;
}

DosError WatchedDosFiles::Close(DosHandle handle) {
  // The name goes even if the close then fails.
  names_.erase(handle);
  return DosFiles::Close(handle);
}

} // namespace gh
