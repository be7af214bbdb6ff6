// On Windows the program links SDL: it is there from the start.
// SPDX-License-Identifier: MIT
#include "host/sdl/SdlLibrary.h"

namespace gh {

bool SdlAvailable(std::string&) {
  return true;
}

} // namespace gh
