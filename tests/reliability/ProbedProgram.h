// The real program with the save probe typing keys and, when asked, working its locks.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "support/ChildProgram.h"

namespace gh::test {

// The real program in a folder, unthrottled, with the save probe typing keys (as
// GH_PROBE_KEYS has them) and, when locks is not empty, locks working as GH_PROBE_LOCKS says.
inline ProgramStart WithSaveProbe(const std::filesystem::path& folder, const std::string& keys,
                                  const std::string& locks = "") {
  ProgramStart start;
  start.directory = folder;
  start.environment = {{"GLIMMERHUNTER_POLL_RATE", "0"},
                       {"HOME", folder.string()},
                       {"XDG_CONFIG_HOME", (folder.parent_path() / "config").string()},
                       {"LD_PRELOAD", GH_SAVE_PROBE},
                       {"GH_PROBE_KEYS", keys},
                       {"GH_PROBE_LOCKS", locks},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  return start;
}

} // namespace gh::test
