// A whole game played by the headless player, over and over, in a game folder laid out afresh.
// SPDX-License-Identifier: MIT
#include "WholeGame.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "game/Program.h"
#include "host/Host.h"
#include "platform/Machine.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "support/FaultyDosFiles.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kDown = 0x50;
// The player looks at the screen once in this many pumps (each some 64 keyboard polls).
constexpr std::uint64_t kLookEvery = 8;
// Used twice: its first six characters recognise the name entry, and its length of 17 puts the
// typed field at column 18.
constexpr std::string_view kNamePrompt = "Enter Your Name: ";

std::string TextAt(const ScreenImage& image, int row, int column, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += static_cast<char>(ReadCell(image, row, column + i).code);
  }
  return text;
}

} // namespace

const char* NameOf(Screen screen) {
  switch (screen) {
  case Screen::Title: return "title";
  case Screen::Menu: return "menu";
  case Screen::Instructions: return "instructions";
  case Screen::Playfield: return "playfield";
  case Screen::NameEntry: return "name entry";
  case Screen::HighScore: return "HighScore";
  case Screen::Report: return "report";
  case Screen::Other: return "other";
  }
  return "?";
}

PlayerHost::PlayerHost() {
  SetAudioRate(0); // no sound device: nothing to mix
  SetOneEventPerPump(true);
}

WallTime PlayerHost::StillTime() {
  static const WallTime found = [] {
    HeadlessHost host;
    Machine machine(host);
    FileChannels channels(machine.files());
    Console console(machine, channels);
    // The game seeds with the time of day, draws the column from 88 and the row from 27; the
    // face starts at column 40, row 14.
    for (int hundredths = 12 * 360000; hundredths < 24 * 360000; ++hundredths) {
      const WallTime time{hundredths / 360000, hundredths / 6000 % 60, hundredths / 100 % 60,
                          hundredths % 100};
      // As TIMER gives it: the machine reads the time of day once, so it is made here.
      long double seconds = (time.hours * 60L + time.minutes) * 60L + time.seconds;
      seconds += static_cast<long double>(time.hundredths) / 100.0L;
      console.SeedRandom(static_cast<double>(static_cast<float>(seconds)));
      if (RandomBelow(console, 88) == 40 && RandomBelow(console, 27) == 14) {
        return time;
      }
    }
    return WallTime{};
  }();
  return found;
}

// The order decides when several marks are on the screen at once: the name prompt in row 1 wins
// over the playfield's corner in row 2. The report has no fixed cell to test, so its text is
// searched for last.
Screen PlayerHost::Look() const {
  if (vga_ == nullptr || vga_->mode() == VideoMode::StartUp) {
    return Screen::Other;
  }
  if (vga_->mode() == VideoMode::Graphics320x200) {
    return Screen::Title;
  }
  // A few cells tell the screens apart; reading whole rows every look would cost more than
  // the game does.
  const ScreenImage image(*vga_);
  if (TextAt(image, 1, 1, 6) == kNamePrompt.substr(0, 6)) {
    return Screen::NameEntry;
  }
  if (ReadCell(image, 2, 1).code == 0xC9) {
    return Screen::Playfield;
  }
  // Titles centred on row 2.
  if (TextAt(image, 2, 28, 5) == "Glimm") {
    return Screen::Menu;
  }
  if (TextAt(image, 2, 36, 5) == "HighS") {
    return Screen::HighScore;
  }
  if (TextAt(image, 2, 35, 5) == "Instr") {
    return Screen::Instructions;
  }
  if (FindText(image, "Hit any key to return to system")) {
    return Screen::Report;
  }
  return Screen::Other;
}

// fresh is true only on the first look at a screen, so a screen that stays up is not sent its keys
// again. With instructions wanted, the menu is answered three ways in turn: Down and Enter, then
// Up and Enter, and after a game Down twice and Enter.
void PlayerHost::Answer(Screen screen, bool fresh) {
  switch (screen) {
  case Screen::Title:
  case Screen::Instructions:
  case Screen::HighScore:
    if (fresh) {
      QueueCharacter(' ');
    }
    break;
  case Screen::Menu:
    if (!fresh) {
      break;
    }
    if (games_ == 0 && readsInstructions && !readInstructions_) {
      QueueKey(kDown);
      QueueKey(kEnter); // Instructions
      readInstructions_ = true;
    } else if (games_ == 0) {
      if (readInstructions_) {
        QueueKey(kUp); // the menu comes back with Instructions chosen
      }
      QueueKey(kEnter); // Start Game
    } else {
      QueueKey(kDown);
      QueueKey(kDown);
      QueueKey(kEnter);    // Exit Game
      QueueCharacter(' '); // cuts its wait short
      choseExit_ = true;
    }
    break;
  case Screen::Playfield:
    if (fresh) {
      QueueKey(kUp);
      ++games_;
    }
    break;
  case Screen::NameEntry: {
    // Typed again whenever the entry stands empty: a failed save can bring it back.
    const std::string field =
        TextAt(ScreenImage(*vga_), 1, static_cast<int>(kNamePrompt.size()) + 1, 4);
    if (field.find_first_not_of(" _") == std::string::npos) {
      QueueText(kName);
      QueueKey(kEnter);
    }
    break;
  }
  case Screen::Report:
  case Screen::Other: break;
  }
}

void PlayerHost::PumpEvents(HostInput& input) {
  ++pumps_;
  // Some real time goes by between two services of an unthrottled machine, which takes it
  // as its own: frames a display's frame apart are each shown.
  Advance(0.02);
  if (!quit_ && pumps_ > patience) {
    gaveUp_ = quit_ = true;
    QueueQuit();
  } else if (!quit_ && pendingEvents() == 0 && pumps_ % kLookEvery == 0) {
    const Screen screen = Look();
    const bool fresh = screen != last_;
    last_ = screen;
    if (fresh) {
      seen_.push_back(screen);
    }
    if (quitAt && screen == *quitAt) {
      quit_ = true;
      QueueQuit();
    } else {
      Answer(screen, fresh);
    }
  }
  HeadlessHost::PumpEvents(input);
}

GameFolder::GameFolder(const fs::path& parent) : directory_(parent) {
  CopyGameFolder(directory_.path());
  for (const std::string& name : FileNames(directory_.path())) {
    if (name != "Score.Dat" && name != "Tmp.Dat" && !name.ends_with(".new")) {
      supplied_.push_back(name);
    }
  }
  Reset();
}

void GameFolder::Reset() {
  for (const std::string& name : Leftovers()) {
    fs::remove_all(directory_.path() / name);
  }
  for (const std::string& name : supplied_) {
    const fs::path file = directory_.path() / name;
    if (!fs::is_regular_file(fs::symlink_status(file))) {
      fs::remove_all(file);
      WriteBytes(file, ReadBytes(fs::path(GH_GAME_DIR) / name));
    }
  }
  for (const char* name : {"Score.Dat", "Speed.Dat", "Tmp.Dat"}) {
    fs::remove_all(directory_.path() / name); // whatever stands there, a named pipe too
  }
  WriteBytes(directory_.path() / "Score.Dat", kOldScore);
  WriteBytes(directory_.path() / "Speed.Dat", "4\r\n");
}

// A missing file reads as an empty string, just like an empty one.
std::string GameFolder::Read(const std::string& name) const {
  std::ifstream in(directory_.path() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> GameFolder::Leftovers() const {
  std::vector<std::string> names;
  for (const std::string& name : FileNames(directory_.path())) {
    if (name != "Score.Dat" && name != "Tmp.Dat" &&
        std::find(supplied_.begin(), supplied_.end(), name) == supplied_.end()) {
      names.push_back(name);
    }
  }
  return names;
}

GameEnd PlayWholeGame(DosFiles& files, const PlayOptions& play) {
  PlayerHost host;
  host.quitAt = play.quitAt;
  host.readsInstructions = play.readsInstructions;
  host.SetConsoleIsTerminal(play.terminal);
  MachineOptions options;
  options.pollRate = 0.0;
  Machine machine(host, options, files);
  host.Watch(machine.vga());
  GameEnd end;
  try {
    end.status = RunProgram(machine);
    end.ended = true;
  } catch (const DiskStopped&) {
    end.diskStopped = true;
  }
  end.choseExit = host.choseExit();
  end.gaveUp = host.gaveUp();
  end.quit = host.quit();
  end.report = host.standardOutput();
  end.log = host.standardError();
  end.seen = host.seen();
  return end;
}

bool IsWholeScore(const std::string& bytes) {
  if (bytes == GameFolder::kOldScore) {
    return true;
  }
  const std::string tail = std::string(",\"") + PlayerHost::kName + "\"\r\n";
  // Requires at least one character before the tail, so digits[0] below exists. With the name Kim,
  // 12,"Kim" and its line end pass, while 07,"Kim" and 0,"Kim" do not.
  if (bytes.size() <= tail.size() || !bytes.ends_with(tail)) {
    return false;
  }
  const std::string digits = bytes.substr(0, bytes.size() - tail.size());
  return digits.find_first_not_of("0123456789") == std::string::npos && digits != "0" &&
         digits[0] != '0';
}

} // namespace gh::test
