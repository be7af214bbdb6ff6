// The high-score check: Score.Dat read, a new best named and saved whole, then the reset.
// SPDX-License-Identifier: MIT
#include "game/HighScoreCheck.h"

#include "frontend/HighScoreScreens.h"
#include "game/Checkpoint.h"
#include "game/Game.h"
#include "platform/ProgramExit.h"
#include "runtime/FatalReport.h"
#include "runtime/LineInput.h"
#include "runtime/Record.h"
#include "runtime/RuntimeError.h"

namespace gh {
namespace {

constexpr int kReadScoreChannel = 4;
constexpr int kWriteScoreChannel = 5;
// The name kept with the best score: the first 8 characters of what was typed, as the game
// has always cut it (docs/NOT-BUGS.md).
constexpr std::size_t kNameLength = 8;
const std::string kScoreFile = "Score.Dat";

void SaveBest(Game& game) {
  GameState& s = game.state;
  // The best score is replaced whole or not at all, so a failed write never loses it.
  WriteRecord(game.channels, kScoreFile, kWriteScoreChannel, {s.bestScore, s.bestName},
              WriteMethod::SafeReplace);
}

// The window was closed (or the program told to end) while the name was being typed: the
// new best score is kept with the name as far as it was typed, its value taken as Enter takes
// it and cut to its 8 characters.
// There is no screen left to report a failure on, so a failed save is one line on standard
// error.
void KeepBestOnEnd(Game& game, const LineDraft& draft) {
  GameState& s = game.state;
  // A line that Enter would have refused (a comma outside quotes) keeps its value as read.
  std::string name;
  TakeInputValue(draft.text, name);
  s.bestName = name.substr(0, kNameLength);
  s.bestScore = s.score;
  try {
    SaveBest(game);
  } catch (const RuntimeError& error) {
    LogError(game.console, error, "the new best score could not be kept");
  }
}

} // namespace

void HighScoreCheck(Game& game) {
  GameState& s = game.state;
  ReadRecord(game.channels, kScoreFile, kReadScoreChannel, {&s.bestScore, &s.bestName});
  if (s.score <= s.bestScore) {
    ResetGameState(game);
    return;
  }
  LineDraft draft;
  try {
    s.bestName = EnterName(game.console, &draft);
  } catch (const ProgramExit&) {
    if (draft.endedInEntry) {
      KeepBestOnEnd(game, draft);
    }
    throw;
  }
  s.bestScore = s.score;
  s.bestName = s.bestName.substr(0, kNameLength);
  SaveBest(game);
  ShowHighScore(game.console, s.bestName, s.bestScore);
  ResetGameState(game);
}

} // namespace gh
