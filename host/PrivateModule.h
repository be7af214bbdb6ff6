// The program's own modules: code with heavy libraries behind it, opened at its first use.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace gh {

// The function `entry` of the program's module `name`, looked for where the environment
// variable `variable` names it, beside the program (the build tree), then where the install
// puts the program's modules, relative to its folder; the module stays open. None, with the
// reason (naming where it looked), where no module opens or it has no such entry.
void* FindModuleEntry(const char* name, const char* variable, const char* entry,
                      std::string& failure);

} // namespace gh
