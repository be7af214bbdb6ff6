#include "game/HighScoreCheck.h"

#include "frontend/HighScoreScreens.h"
#include "game/Checkpoint.h"
#include "game/Game.h"
#include "persist/Record.h"

namespace gh {
namespace {

constexpr int kReadScoreChannel = 4;
constexpr int kWriteScoreChannel = 5;
constexpr std::size_t kNameLength = 8;
const std::string kScoreFile = "Score.Dat";

} // namespace

void HighScoreCheck(Game& game) {
  GameState& s = game.state;
  ReadRecord(game.channels, kScoreFile, kReadScoreChannel, {&s.bestScore, &s.bestName});
  if (s.score <= s.bestScore) {
    ResetGameState(game);
    return;
  }
  s.bestName = EnterName(game.console);
  s.bestScore = s.score;
  s.bestName = s.bestName.substr(0, kNameLength);
  // The best score is replaced whole or not at all, so a failed write never loses it.
  WriteRecord(game.channels, kScoreFile, kWriteScoreChannel, {s.bestScore, s.bestName},
              WriteMethod::SafeReplace);
  ShowHighScore(game.console, s.bestName, s.bestScore);
  ResetGameState(game);
}

} // namespace gh
