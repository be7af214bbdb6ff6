// The host's files as the DOS services give them, their writes shown to an output tracker.
// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>

#include "host/FileCalls.h"
#include "platform/DosFiles.h"
#include "replay/OutputTracker.h"

namespace gh {

// The host's files as the DOS services give them, with every write and cut shown to a
// tracker under the file's name. A file made under a unique name (the temporary of a safe
// save) is shown under the name it was made for, so that two runs agree whatever their
// temporaries were called.
class WatchedDosFiles : public DosFiles {
public:
  explicit WatchedDosFiles(OutputTracker& tracker) : tracker_(tracker) {}

  // The files are a scratch folder's, which goes after the run: they stand on calls that
  // force nothing out to the disk (ScratchFileCalls, which must outlive this). What the
  // tracker sees is the same.
  void KeepOffTheDisk(FileCalls& calls) { UseFileCalls(calls); }

  DosOpenResult Create(const std::string& name) override;
  DosOpenResult OpenWrite(const std::string& name) override;
  DosOpenResult OpenBinary(const std::string& name) override;
  DosOpenResult CreateUnique(const std::string& stem, std::string& createdName) override;
  DosCountResult Write(DosHandle handle, std::string_view bytes) override;
  DosError Truncate(DosHandle handle, std::int64_t length) override;
  DosError Close(DosHandle handle) override;

private:
  DosOpenResult Remember(DosOpenResult opened, const std::string& name);
  const std::string& NameOf(DosHandle handle) const;

  OutputTracker& tracker_;
  std::map<DosHandle, std::string> names_;
};

} // namespace gh
