// Whole games for the sweeps: a player that answers each screen, and the game folder's files.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/headless/HeadlessHost.h"
#include "platform/DosFiles.h"
#include "platform/Vga.h"
#include "support/ScratchDirectory.h"

namespace gh::test {

// The screens a player tells apart.
enum class Screen { Title, Menu, Instructions, Playfield, NameEntry, HighScore, Report, Other };
const char* NameOf(Screen screen);

// A player on the headless host, for whole games run over and over: it looks at the screen
// and answers each one as a person would (any key at the title, Start Game, the up arrow to
// steer into the wall, "Kim" as the name, a key at the HighScore screen, then Exit Game),
// whatever happened in between. The time of day stands still, so every game draws the same
// diamond; the one chosen lies under the face, so the first step collects it.
class PlayerHost : public HeadlessHost {
public:
  static constexpr const char* kName = "Kim";

  PlayerHost();
  // The display the player looks at: the machine's, which exists only after the host.
  void Watch(const Vga& vga) { vga_ = &vga; }

  WallTime LocalTime() override { return StillTime(); }
  void PumpEvents(HostInput& input) override;

  // Closes the window the first time this screen is seen, instead of answering it.
  std::optional<Screen> quitAt;
  // Looks at the instructions before the first game.
  bool readsInstructions = false;
  // The player gives up (closes the window) after this many pumps: the program waits for
  // something no player could give.
  std::uint64_t patience = 200000;

  bool choseExit() const { return choseExit_; }
  bool gaveUp() const { return gaveUp_; }
  bool quit() const { return quit_; }
  const std::vector<Screen>& seen() const { return seen_; }

  // A time of day whose seed puts the game's first diamond under the face.
  static WallTime StillTime();

private:
  Screen Look() const;
  // Answers what the screen asks; fresh when it has just appeared.
  void Answer(Screen screen, bool fresh);

  const Vga* vga_ = nullptr;
  Screen last_ = Screen::Other;
  int games_ = 0;
  bool readInstructions_ = false;
  bool choseExit_ = false;
  bool gaveUp_ = false;
  bool quit_ = false;
  std::uint64_t pumps_ = 0;
  std::vector<Screen> seen_;
};

// How a whole game ended.
struct GameEnd {
  bool ended = false;       // the program came to its end
  int status = -1;          // its exit status
  bool diskStopped = false; // the disk stopped dead under it
  bool choseExit = false;   // the player had chosen Exit Game
  bool gaveUp = false;      // the player found nothing to answer
  bool quit = false;        // the player closed the window
  std::string report;       // standard output: the fatal report, if any
  std::string log;          // standard error: a line for each error the trap met
  std::vector<Screen> seen;
};

// The supplied game files in a scratch directory that is the current directory, with the
// best score, the speed and the checkpoint file laid out afresh for each game.
class GameFolder {
public:
  static constexpr const char* kOldScore = "0,\"Old\"\r\n";

  GameFolder() : GameFolder(std::filesystem::temp_directory_path()) {}
  // In a scratch folder made inside parent (another file system's, say).
  explicit GameFolder(const std::filesystem::path& parent);
  // Score.Dat back to kOldScore, Speed.Dat to 4, no Tmp.Dat, the supplied files as supplied
  // and nothing else.
  void Reset();
  std::string Read(const std::string& name) const;
  // Names in the folder beyond the supplied files, Score.Dat and Tmp.Dat.
  std::vector<std::string> Leftovers() const;
  const std::filesystem::path& path() const { return directory_.path(); }

private:
  ScratchDirectory directory_;
  std::vector<std::string> supplied_;
};

// Runs the whole program on the headless host, unthrottled, over files, with the player.
// Unless options say otherwise, standard output is redirected, so a fatal report ends the
// program at once.
struct PlayOptions {
  std::optional<Screen> quitAt;
  bool readsInstructions = false;
  // Standard input and output are a terminal: a fatal report waits for a key.
  bool terminal = false;
};
GameEnd PlayWholeGame(DosFiles& files, const PlayOptions& options = {});

// Whether a Score.Dat holds a best score whole: the old one, or the player's name with a
// score of at least 1.
bool IsWholeScore(const std::string& bytes);

} // namespace gh::test
