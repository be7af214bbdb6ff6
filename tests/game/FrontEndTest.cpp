// The screens before the game: centred text, the menu, the instructions and the title picture.
// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "GameFixture.h"
#include "frontend/MainMenu.h"
#include "frontend/TitleScreen.h"
#include "host/PcKeys.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "platform/Vga.h"
#include "runtime/Colours.h"
#include "runtime/Console.h"
#include "runtime/RuntimeError.h"
#include "runtime/ScreenText.h"
#include "sound/Sounds.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

using namespace colour;

using Sounds = std::vector<std::string>;

// Drives the menu, the instructions page and the title picture with keys queued beforehand, then
// reads the outcome from the emulated screen and the list of sounds played. Keys must be queued
// before the call, because the screens read them while they run. Where the state in the middle of
// a run matters, a hook on the sounds looks at the screen at the moment each one is played. The
// tests start in the 640x480 mode, and those for pictures switch to 320x200 themselves.
class FrontEndTest : public GameFixture {
protected:
  void SetUp() override {
    // The base comes first, as it provides the console used on the next line.
    GameFixture::SetUp();
    console->SetScreenMode(Console::kMode640x480);
  }
  void Enter() { Press(13, scan::kEnter); }
  int ColourOfRow(int row, int col) { return ReadCell(machine->vga(), row, col).colour; }

  // Runs the menu to its end; true when it ended the program rather than returning.
  bool RunMenu() {
    // Choosing to leave the program arrives here as an exception, while starting the game is an
    // ordinary return. Catching it lets a test tell the two apart and go on to inspect the screen.
    try {
      MainMenu(*console, *sounds);
      return false;
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 0);
      return true;
    }
  }
};

TEST_F(FrontEndTest, CenterTextUsesColumn41MinusHalfTheLengthRoundedToEven) {
  struct Case {
    std::string text;
    int column;
  };
  // The column is 41 minus half the length, with a half rounded to the even neighbour. Length 3
  // gives 39.5 and so 40, length 5 gives 38.5 and so 38, length 7 gives 37.5 and so 38 again. Even
  // lengths need no rounding: 12 gives 35.
  const Case cases[] = {{"a", 40},
                        {"abc", 40},
                        {"abcde", 38},
                        {"abcdefg", 38},
                        {"Exit Game", 36},
                        {"Instructions", 35},
                        {"Start Game", 36},
                        {std::string(25, 'x'), 28},
                        {std::string(80, 'y'), 1}};
  for (const Case& c : cases) {
    // Without clearing, the remains of a longer text on the same row could be found as the start
    // of a shorter one.
    console->ClearScreen();
    console->SetColor(kWhite);
    CenterText(*console, 5, c.text);
    // The search counts from 0 and screen columns from 1.
    EXPECT_EQ(ReadRow(machine->vga(), 5).find_first_not_of(' ') + 1, c.column) << c.text;
  }
  // An empty text leaves nothing to find on the row, so the cursor shows the column instead: 41
  // minus 0.
  CenterText(*console, 7, "");
  EXPECT_EQ(console->cursorRow(), 7);
  EXPECT_EQ(console->cursorColumn(), 41);
}

TEST_F(FrontEndTest, MenuShowsItsItemsAndEveryKeyButEnterSoundsTheTick) {
  // Up on the first item and down on the last change nothing, yet sound and redraw.
  PressArrow(scan::kUp);
  Type("x");
  Press(27, scan::kEscape);
  PressArrow(scan::kDown);
  PressArrow(scan::kDown);
  PressArrow(scan::kDown);
  std::vector<int> exitColours;
  // Row 13, column 37 lies inside "Exit Game", which starts at column 36, so its colour tells
  // whether that item is selected.
  sounds->onPlay = [&](const std::string&) { exitColours.push_back(ColourOfRow(13, 37)); };
  Enter(); // on "Exit Game"
  EXPECT_TRUE(RunMenu());
  // The screen was cleared (cursor home) before the program ended.
  EXPECT_EQ(console->cursorRow(), 1);
  EXPECT_EQ(console->cursorColumn(), 1);
  EXPECT_EQ(sounds->played, (Sounds{"Sound05.Snd", "Sound05.Snd", "Sound05.Snd", "Sound05.Snd",
                                    "Sound05.Snd", "Sound05.Snd", "Sound04.Snd"}));
  // At each sound the items still show the selection before the key.
  EXPECT_EQ(exitColours, (std::vector<int>{kRed, kRed, kRed, kRed, kRed, kWhite, kWhite}));
}

TEST_F(FrontEndTest, MenuScreenTitleAndHighlight) {
  Enter();
  EXPECT_FALSE(RunMenu());
  const Vga& vga = machine->vga();
  // Position 27 of the row is screen column 28: the title's 25 characters give 28.5, rounded to
  // the even 28.
  EXPECT_EQ(ReadRow(vga, 2).substr(27, 25), "Glimmerhunter Version 1.0");
  EXPECT_EQ(ColourOfRow(2, 28), kYellow);
  EXPECT_EQ(ReadRow(vga, 11).substr(35, 10), "Start Game");
  EXPECT_EQ(ReadRow(vga, 12).substr(34, 12), "Instructions");
  EXPECT_EQ(ReadRow(vga, 13).substr(35, 9), "Exit Game");
  EXPECT_EQ(ColourOfRow(11, 36), kWhite);
  EXPECT_EQ(ColourOfRow(12, 35), kRed);
  EXPECT_EQ(ColourOfRow(13, 36), kRed);
  EXPECT_EQ(sounds->played, Sounds{"Sound02.Snd"});
}

TEST_F(FrontEndTest, InstructionsPageAndTheMenuComingBackOnInstructions) {
  PressArrow(scan::kDown);
  Enter();   // instructions page
  // If the page left this key unread, the menu would sound one more tick than the list below
  // allows.
  Type("q"); // closes the page, nothing else
  PressArrow(scan::kUp);
  Enter();
  std::vector<int> instructionsColour;
  sounds->onPlay = [&](const std::string& name) {
    // Only the ticks are looked at, one before the page and one after it, so the screen checks
    // cover the menu both as first drawn and as drawn again.
    if (name == "Sound05.Snd") {
      instructionsColour.push_back(ColourOfRow(12, 35));
      // The page is gone from the menu screen.
      EXPECT_EQ(ReadRow(machine->vga(), 4), std::string(80, ' '));
      EXPECT_EQ(ReadRow(machine->vga(), 2).substr(27, 25), "Glimmerhunter Version 1.0");
    }
  };
  EXPECT_FALSE(RunMenu());
  EXPECT_EQ(sounds->played, (Sounds{"Sound05.Snd", "Sound03.Snd", "Sound05.Snd", "Sound02.Snd"}));
  // The up arrow after the page found "Instructions" highlighted.
  EXPECT_EQ(instructionsColour, (std::vector<int>{kRed, kWhite}));
}

TEST_F(FrontEndTest, InstructionsPageText) {
  // Queued beforehand because the page waits for a key before it returns.
  Type(" ");
  InstructionsPage(*console, *sounds);
  const Vga& vga = machine->vga();
  EXPECT_EQ(ReadRow(vga, 2).substr(34, 12), "Instructions");
  EXPECT_EQ(ReadRow(vga, 4).substr(0, 13), "Move Right: \x1A");
  EXPECT_EQ(ReadRow(vga, 5).substr(0, 12), "Move Left: \x1B");
  EXPECT_EQ(ReadRow(vga, 6).substr(0, 10), "Move Up: \x18");
  EXPECT_EQ(ReadRow(vga, 7).substr(0, 12), "Move Down: \x19");
  EXPECT_EQ(ReadRow(vga, 8).substr(0, 17), "Exit Game: Escape");
  EXPECT_EQ(ReadRow(vga, 9), std::string(80, ' '));
  EXPECT_EQ(ReadRow(vga, 10).substr(0, 62),
            "Your goal is to pick up the objects and collect as many points");
  EXPECT_EQ(ReadRow(vga, 11).substr(0, 12), "as possible.");
  // Row 8 is checked at column 17, the last letter of "Escape", so the colour must hold to the end
  // of the line and not just at its start.
  for (auto [row, col] : {std::pair{2, 35}, std::pair{4, 1}, std::pair{8, 17}, std::pair{10, 1}}) {
    EXPECT_EQ(ColourOfRow(row, col), 14) << row;
  }
  EXPECT_EQ(sounds->played, Sounds{"Sound03.Snd"});
}

std::string Picture(std::uint16_t segment, std::uint16_t offset, std::uint16_t length,
                    std::size_t dataBytes, std::uint8_t value = 9) {
  // Seven header bytes: a marker, then segment, offset and length, each with its low byte first,
  // so 0xA000 is stored as 00 A0. The amount of data is given apart from the length field, so that
  // a file can promise more than it holds.
  std::string file = {'\xFD',
                      static_cast<char>(segment & 0xFF),
                      static_cast<char>(segment >> 8),
                      static_cast<char>(offset & 0xFF),
                      static_cast<char>(offset >> 8),
                      static_cast<char>(length & 0xFF),
                      static_cast<char>(length >> 8)};
  return file + std::string(dataBytes, static_cast<char>(value));
}

TEST_F(FrontEndTest, LoadPictureCopiesIntoTheFrameBufferAndDropsWhatLiesOutside) {
  struct Case {
    const char* what;
    std::string file;
    int firstLitRow, lastLitRow; // -1: nothing lit
    bool fails;
  };
  // A row is 320 bytes, so 64000 bytes fill 200 rows and 32000 fill 100. "straddling" starts at
  // 0x9FEC0, 320 bytes below the frame buffer at 0xA0000: its first half is dropped and its second
  // half lights row 0. "short data" holds 3200 of its 64000 bytes, so rows 0 to 9 are lit before
  // the error comes.
  const Case cases[] = {
      {"full", Picture(0xA000, 0, 64000, 64000), 0, 199, false},
      {"half", Picture(0xA000, 0, 32000, 32000), 0, 99, false},
      {"length 0", Picture(0xA000, 0, 0, 0), -1, -1, false},
      {"outside", Picture(0xB800, 0, 4000, 4000), -1, -1, false},
      {"straddling", Picture(0x9FEC, 0, 640, 640), 0, 0, false},
      {"short data", Picture(0xA000, 0, 64000, 3200), 0, 9, true},
      {"short header", std::string("\xFD\x00\xA0", 3), -1, -1, true},
  };
  for (const Case& c : cases) {
    // Passing through another mode gives each case an unlit screen; rows left by "full" would
    // otherwise count for the cases after it.
    console->SetScreenMode(Console::kMode640x480);
    console->SetScreenMode(Console::kMode320x200);
    WriteFile("Picture.Pic", c.file);
    bool failed = false;
    try {
      LoadPicture(*console, *channels, "Picture.Pic");
    } catch (const RuntimeError& error) {
      failed = true;
      EXPECT_EQ(error.code(), 54) << c.what;
    }
    EXPECT_EQ(failed, c.fails) << c.what;
    // The channel has to be free after a failed load as well, or the next case could not open its
    // file on it.
    EXPECT_FALSE(channels->InUse(1)) << c.what;
    int first = -1, last = -1;
    for (int y = 0; y < 200; ++y) {
      // One pixel a row is enough, as the data that lands on the screen fills whole rows in these
      // cases.
      if (machine->vga().Pixel(0, y) != 0) {
        first = first < 0 ? y : first;
        last = y;
      }
    }
    EXPECT_EQ(first, c.firstLitRow) << c.what;
    EXPECT_EQ(last, c.lastLitRow) << c.what;
  }
}

TEST_F(FrontEndTest, MissingPictureIsFileNotFound) {
  std::filesystem::remove("Sprite00.Pic");
  console->SetScreenMode(Console::kMode320x200);
  try {
    TitleScreen(*console, *channels, *sounds);
    FAIL();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), 53);
  }
}

TEST_F(FrontEndTest, TitleScreenShowsThePictureWithItsSoundAndConsumesOneKey) {
  console->SetScreenMode(Console::kMode320x200);
  // The arrow has to be consumed as one whole key, so that "z" is what the console reads after the
  // title screen.
  PressArrow(scan::kDown);
  Type("z");
  std::string picture = ReadFile("Sprite00.Pic");
  // The 7 header bytes and 320 times 200 pixels, which the comparison below relies on when it
  // skips 7 bytes.
  ASSERT_EQ(picture.size(), 64007u);
  auto pictureShown = [&] {
    // A step of 97 shares no factor with the width of 320, so the samples move across the columns
    // from row to row instead of testing the same few.
    for (int i = 0; i < 64000; i += 97) {
      if (machine->vga().Pixel(i % 320, i / 320) != static_cast<std::uint8_t>(picture[7 + i])) {
        return false;
      }
    }
    return true;
  };
  bool shownAtTheSound = false;
  // Compared while the sound is being played, since a check after the return could not tell which
  // of the two came first.
  sounds->onPlay = [&](const std::string&) { shownAtTheSound = pictureShown(); };
  TitleScreen(*console, *channels, *sounds);
  EXPECT_EQ(sounds->played, Sounds{"Sound01.Snd"});
  EXPECT_TRUE(shownAtTheSound) << "the picture comes before its sound";
  EXPECT_TRUE(pictureShown());
  EXPECT_EQ(console->ReadKey(), "z");
}

} // namespace
} // namespace gh::test
