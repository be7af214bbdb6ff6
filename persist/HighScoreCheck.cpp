/*
 * Compares the finished game's score with the stored record and, when it is beaten, asks for a
 * name, saves both and shows them until a key is pressed. The game state is reset last on either
 * path, after the score has been used.
 */
#include "persist/HighScoreCheck.h"

#include "app/Game.h"
#include "console/Colours.h"
#include "console/Console.h"
#include "frontend/CenterText.h"
#include "persist/Checkpoint.h"
#include "persist/LineInput.h"
#include "persist/Record.h"

namespace gh {
namespace {

using namespace colour;

constexpr int kReadScoreChannel = 4;
constexpr int kWriteScoreChannel = 5;
constexpr std::size_t kNameLength = 8;
const std::string kScoreFile = "Score.Dat";

} // namespace

void HighScoreCheck(Game& game) {
  GameState& s = game.state;
  Console& console = game.console;
  ReadRecord(game.channels, kScoreFile, kReadScoreChannel, {&s.bestScore, &s.bestName});
  // The read has just replaced the state's best score with the file's. A tie is not a new record:
  // 500 against 500 leaves the file alone.
  if (s.score <= s.bestScore) {
    ResetGameState(game);
    return;
  }
  console.ClearScreen();
  console.SetColor(kYellow);
  // An empty entry asks again at the same place, so the record is not saved without a name.
  do {
    console.Locate(1, 1);
    console.SetColor(kYellow);
    s.bestName = LineInput(console, "Enter Your Name: ");
  } while (s.bestName.empty());
  s.bestScore = s.score;
  // Cut before saving, so file and screen show the same name: "ALEXANDRA" becomes "ALEXANDR".
  s.bestName = s.bestName.substr(0, kNameLength);
  // The best score is replaced whole or not at all, so a failed write never loses it.
  WriteRecord(game.channels, kScoreFile, kWriteScoreChannel, {s.bestScore, s.bestName},
              WriteMethod::SafeReplace);

  console.ClearScreen();
  console.SetColor(kYellow);
  CenterText(console, 2, "HighScore");
  CenterText(console, 9, "Name: " + s.bestName);
  console.Locate(10, 22);
  console.SetColor(kYellow);
  console.PrintText("Current Score: ", true);
  console.Locate(10, 48);
  console.SetColor(kYellow);
  console.PrintNumber(s.bestScore);
  while (console.ReadKey().empty()) {
  }
  ResetGameState(game);
}

} // namespace gh
