#include "game/Checkpoint.h"

#include "console/FatalReport.h"
#include "game/Game.h"
#include "persist/FileChannels.h"
#include "persist/Record.h"

namespace gh {
namespace {

constexpr int kWriteCheckpointChannel = 1;
constexpr int kReadCheckpointChannel = 2;
const std::string kCheckpointFile = "Tmp.Dat";

} // namespace

void Checkpoint(Game& game) {
  GameState& s = game.state;
  WriteRecord(game.channels, kCheckpointFile, kWriteCheckpointChannel,
              {s.speed, s.playerCol, s.playerRow, s.objectCol, s.objectRow, s.score, s.playerGlyph,
               s.objectGlyph, s.tick, s.direction},
              WriteMethod::InPlace);
  ResetGameState(game);
  ReadRecord(game.channels, kCheckpointFile, kReadCheckpointChannel,
             {&s.speed, &s.playerCol, &s.playerRow, &s.objectCol, &s.objectRow, &s.score,
              &s.playerGlyph, &s.objectGlyph, &s.tick, &s.direction});
}

void ArmErrorTrap(Game& game) {
  game.trap.armed = true;
}

void ResetGameState(Game& game) {
  game.channels.CloseAll();
  game.state = GameState{};
  game.trap = ErrorTrap{};
}

void HandleRuntimeError(Game& game, const RuntimeError& error) {
  RuntimeError current = error;
  for (;;) {
    if (!game.trap.Catches(current)) {
      ReportFatalError(game.console, current);
    }
    game.trap.handlingError = true;
    game.trap.error = current;
    try {
      Checkpoint(game);
      return;
    } catch (const RuntimeError& again) {
      current = again;
    }
  }
}

} // namespace gh
