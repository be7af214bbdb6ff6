// The high-score check at the end of each game, against the best score in Score.Dat.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

struct Game;

// Compares the game's score with the best score in Score.Dat; a new best asks for the
// player's name, stores both and shows them until a key is pressed. Ends with the full reset.
void HighScoreCheck(Game& game);

} // namespace gh
