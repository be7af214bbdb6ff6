// The checkpoint: the kept Game state through Tmp.Dat across a full reset.
// SPDX-License-Identifier: MIT
#include "game/Checkpoint.h"

#include "game/Game.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"

namespace gh {
namespace {

// Saves ten values of the game state to a file, resets the game and reads them back, so everything
// else restarts at zero or empty.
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
  // This also disarms the trap, so an error in the read below is fatal.
  ResetGameState(game);
  // Same item order as the write above.
  ReadRecord(game.channels, kCheckpointFile, kReadCheckpointChannel,
             {&s.speed, &s.playerCol, &s.playerRow, &s.objectCol, &s.objectRow, &s.score,
              &s.playerGlyph, &s.objectGlyph, &s.tick, &s.direction});
}

void ResetGameState(Game& game) {
  game.channels.CloseAll();
  // Assigned in place, so Checkpoint's reference to the state stays valid.
  game.state = GameState{};
  game.trap = ErrorTrap{};
}

} // namespace gh
