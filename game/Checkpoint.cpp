#include "game/Checkpoint.h"

#include "game/Game.h"
#include "runtime/Console.h"
#include "runtime/ErrorPlaces.h"
#include "runtime/FatalReport.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"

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

RuntimeError OutOfMemoryError() {
  return RuntimeError(ErrorCode::OutOfMemory, place::kGameOutOfMemory);
}

void HandleRuntimeError(Game& game, const RuntimeError& error) {
  RuntimeError current = error;
  for (;;) {
    const bool caught = game.trap.Catches(current);
    game.console.machine().WriteStandardError(ErrorLogLine(
        current, caught ? "the game goes on from its checkpoint" : "the program ends"));
    if (!caught) {
      ReportFatalError(game.console, current);
    }
    game.trap.handlingError = true;
    game.trap.error = current;
    try {
      Checkpoint(game);
      return;
    } catch (const RuntimeError& again) {
      current = again;
    } catch (const std::bad_alloc&) {
      current = OutOfMemoryError();
    }
  }
}

} // namespace gh
