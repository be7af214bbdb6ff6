// The title screen, and the loading of a memory-image picture into the 320 x 200 frame buffer.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace gh {

class Console;
class FileChannels;
class Sounds;

// Copies a memory-image picture file into the 320 x 200 frame buffer. "Bad file mode" when
// the file is shorter than its 7-byte header or than the length the header gives.
void LoadPicture(Console& console, FileChannels& channels, const std::string& fileName);

// The title picture with its sound, until any key is pressed.
void TitleScreen(Console& console, FileChannels& channels, Sounds& sounds);

} // namespace gh
