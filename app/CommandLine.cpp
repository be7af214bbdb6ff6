// The command line read with getopt_long, and the texts of --help and --version.
// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include "app/Scoreboard.h"

#include <charconv>
#include <cmath>
#include <getopt.h>
#include <string_view>

#include "replay/export/ExportRequest.h"

namespace gh {
namespace {

// Turns the argument list into one CommandLine, or into a refusal with a one-line reason, and
// supplies the help and version texts. The codes below link getopt_long's table to the switch in
// ParseCommandLine; those of long-only options start at 256, above any character, so they cannot
// collide with 'h', 'V', ':' or '?'. A value is checked as its option is read, so the first bad
// one ends the reading. Rules that tie several options together wait until the loop is over, as
// options may come in any order. getopt_long keeps its place in globals, so two readings must not
// run at once.
enum Option : int {
  kHelp = 'h',
  kVersion = 'V',
  kFullscreen = 256,
  kWindowed,
  kIntegerScale,
  kNoIntegerScale,
  kScaling,
  kVolume,
  kPauseWhenInactive,
  kNoPauseWhenInactive,
  kGameDirectory,
  kRecord,
  kPlay,
  kVerify,
  kExport,
  kRate,
  kScale,
  kStartAt,
  kStopAt,
  kLast,
  kSubmit,
  kScoreboard,
};

// The null third field makes getopt_long return the code in the fourth instead of storing it
// somewhere. The closing entry of zeros ends the table: getopt_long is given no length, so it has
// to stay last.
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"fullscreen", no_argument, nullptr, kFullscreen},
    {"windowed", no_argument, nullptr, kWindowed},
    {"integer-scale", no_argument, nullptr, kIntegerScale},
    {"no-integer-scale", no_argument, nullptr, kNoIntegerScale},
    {"scaling", required_argument, nullptr, kScaling},
    {"volume", required_argument, nullptr, kVolume},
    {"pause-when-inactive", no_argument, nullptr, kPauseWhenInactive},
    {"no-pause-when-inactive", no_argument, nullptr, kNoPauseWhenInactive},
    {"game-dir", required_argument, nullptr, kGameDirectory},
    {"record", required_argument, nullptr, kRecord},
    {"play", required_argument, nullptr, kPlay},
    {"verify", required_argument, nullptr, kVerify},
    {"export", required_argument, nullptr, kExport},
    {"rate", required_argument, nullptr, kRate},
    {"scale", required_argument, nullptr, kScale},
    {"start-at", required_argument, nullptr, kStartAt},
    {"stop-at", required_argument, nullptr, kStopAt},
    {"last", required_argument, nullptr, kLast},
    {"submit", required_argument, nullptr, kSubmit},
    {"scoreboard", required_argument, nullptr, kScoreboard},
    {nullptr, 0, nullptr, 0},
};

// Both bounds are allowed values. from_chars skips no spaces, takes no plus sign and ignores the
// locale, so " 12" and "+12" fail at once.
std::optional<int> WholeNumberFrom(const std::string& text, int lowest, int highest) {
  int value = -1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // "12x" converts to 12 but stops at the x, which is why the stopping place must be the end of
  // the text. A number too large for an int comes back as an error and is refused like any other.
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// "0" and "100" pass; "101", "-1" and "50%" give nothing.
std::optional<int> VolumeFrom(const std::string& text) {
  return WholeNumberFrom(text, 0, 100);
}

// Seconds of the emulated PC's time: a number, 0 or more ("12", "1.5").
std::optional<double> SecondsFrom(const std::string& text) {
  double value = -1.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan" as doubles, and NaN would slip past the comparison with
  // 0, so isfinite has to turn them down. Exponents are accepted: "1e2" is 100 seconds.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0.0) {
    return std::nullopt;
  }
  return value;
}

// What is wrong with the export's options, empty when nothing is.
std::string ExportProblem(const CommandLine& command) {
  // These test whether an option was given, not its value: --start-at 0 counts as given.
  const bool options =
      command.rate || command.scale || command.startAt || command.stopAt || command.last;
  if (!command.exportFile) {
    return options ? "--rate, --scale, --start-at, --stop-at and --last go with --export" : "";
  }
  // exportFile can be dereferenced from here on, since the branch above has returned when it is
  // empty.
  if (!FormatOfPath(*command.exportFile)) {
    return "--export writes a .wav, .webm, .mp4 or .gif file, not '" + *command.exportFile + "'";
  }
  // --last counts back from the end of the game, so together with either of the others the clip
  // would have two definitions. Even --start-at 0 is refused beside it.
  if (command.last && (command.startAt || command.stopAt)) {
    return "--last gives the clip by its end: not with --start-at or --stop-at";
  }
  // Equal times are refused too, as the clip between them would be empty: 5 to 5 fails, 5 to 5.5
  // passes.
  if (command.startAt && command.stopAt && *command.stopAt <= *command.startAt) {
    return "--stop-at must come after --start-at";
  }
  // SecondsFrom lets 0 through because it is a sensible start time; as a length it has to be
  // caught here.
  if (command.last && *command.last <= 0.0) {
    return "--last needs more than 0 seconds";
  }
  return "";
}

// The code getopt_long gives for a long option's name, or 0 when there is none.
int CodeOf(std::string_view name) {
  for (const option& known : kOptions) {
    // The closing entry has a null name, which must not reach the comparison: a string_view cannot
    // be made from a null pointer.
    if (known.name != nullptr && name == known.name) {
      return known.val;
    }
  }
  // No option has the code 0, so it is free to mean "not found". RefusalFor compares this result
  // with optopt only after it has dealt with optopt 0, so the two cannot match by accident.
  return 0;
}

// The long name of an option's code.
std::string NameOf(int code) {
  // Codes are unique in the table, so the first match is the only one. Option cases that share a
  // branch use this to name the option in their message.
  for (const option& known : kOptions) {
    if (known.name != nullptr && known.val == code) {
      return known.name;
    }
  }
  return "";
}

// Why getopt_long turned down an option (optopt tells which): a long one it does not know
// (optopt 0), a value given to a long one that takes none, or a short one it does not know.
std::string RefusalFor(std::string_view word) {
  if (optopt == 0) {
    return "unknown option '" + std::string(word) + "'";
  }
  // For "--fullscreen=1" the equals sign is at 12, so substr(2, 10) is "fullscreen"; its code 256
  // equals optopt, and the message names "--fullscreen" without the value.
  const std::size_t equals = word.find('=');
  if (word.starts_with("--") && equals != std::string_view::npos &&
      CodeOf(word.substr(2, equals - 2)) == optopt) {
    return "option '" + std::string(word.substr(0, equals)) + "' takes no value";
  }
  // The letter comes from optopt and not from the word, because short options can be bundled:
  // "-hx" is refused for its x.
  return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
}

// Starts from a fresh CommandLine, so whatever was read before the error is dropped and the caller
// cannot act on half a command line.
CommandLine Refused(std::string error) {
  CommandLine refused;
  refused.action = CommandLine::Action::Refuse;
  refused.error = std::move(error);
  return refused;
}

} // namespace

// A repeated option replaces its earlier value, so --fullscreen --windowed starts in a window;
// only the replay options refuse a second file. --help and --version do not end the reading: an
// error elsewhere on the line still gives a refusal, as with --help --rate 48000, where --export
// is absent.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  // getopt_long wants argv as C strings it may reorder, and keeps its place in globals:
  // optind = 0 starts it afresh.
  std::vector<std::string> words{"glimmerhunter"};
  // The word in front stands for the program's name: getopt_long starts reading at index 1.
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not grow or change after this loop; a
  // reallocation would leave the pointers dangling.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  // A C argv ends with a null pointer that argc does not count: for --volume 50, argc is 3 and
  // argv has 4 entries.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  optind = 0;
  // Keeps getopt_long from printing messages of its own; the reason goes into the refusal instead.
  opterr = 0;

  CommandLine command;
  int option;
  // The leading colon makes a missing value come back as ':' instead of '?', so the two errors can
  // be told apart below.
  while ((option = getopt_long(argc, argv.data(), ":hV", kOptions, nullptr)) != -1) {
    switch (option) {
    case kHelp: command.action = CommandLine::Action::ShowHelp; break;
    case kVersion: command.action = CommandLine::Action::ShowVersion; break;
    case kFullscreen: command.fullscreen = true; break;
    case kWindowed: command.fullscreen = false; break;
    // Shares its field with --scaling, so the last of them on the line decides: --integer-scale
    // --scaling=nearest gives nearest.
    case kIntegerScale: command.scaling = Scaling::Integer; break;
    case kNoIntegerScale: command.scaling = Scaling::Sharp; break;
    case kScaling:
      command.scaling = ScalingNamed(optarg);
      if (!command.scaling) {
        return Refused("--scaling is sharp, nearest or integer, not '" + std::string(optarg) + "'");
      }
      break;
    case kPauseWhenInactive: command.pauseWhenInactive = true; break;
    case kNoPauseWhenInactive: command.pauseWhenInactive = false; break;
    case kGameDirectory:
      // "--game-dir=" satisfies getopt_long with an empty value, so emptiness has to be tested
      // here.
      if (*optarg == '\0') {
        return Refused("--game-dir needs a folder");
      }
      command.gameDirectory = optarg;
      break;
    case kScoreboard:
      if (const std::string problem = ScoreboardAddressProblem(optarg); !problem.empty()) {
        return Refused("--scoreboard: " + problem);
      }
      command.scoreboard = optarg;
      break;
    case kRecord:
    case kPlay:
    case kVerify:
    case kExport:
    case kSubmit:
      if (*optarg == '\0') {
        return Refused("option '--" + NameOf(option) + "' needs a file");
      }
      // --record writes a file and has its own field. The other four all fill replayFile, and
      // finding it already filled is how a second replay is noticed, even when the same option is
      // repeated.
      if (option == kRecord) {
        command.recordFile = optarg;
      } else if (command.replayFile) {
        return Refused(
            "one replay at a time: --play, --verify, --export and --submit take one file "
            "between them");
      } else {
        command.replayFile = optarg;
        command.replayAction = option == kPlay     ? CommandLine::ReplayAction::Play
                               : option == kVerify ? CommandLine::ReplayAction::Verify
                               : option == kExport ? CommandLine::ReplayAction::Export
                                                   : CommandLine::ReplayAction::Submit;
      }
      if (option == kExport) {
        // The file written is the word after the replay's.
        if (optind >= argc || *argv[optind] == '\0' || *argv[optind] == '-') {
          return Refused("--export needs the replay and the file to write: --export REPLAY FILE");
        }
        // Stepping optind past the file keeps the loop from meeting it again and reporting it as
        // an unexpected argument.
        command.exportFile = argv[optind++];
      }
      break;
    case kRate:
      // The check and the message use the same constants, so a changed limit stays consistent
      // between them.
      command.rate = WholeNumberFrom(optarg, kLowestExportRate, kHighestExportRate);
      if (!command.rate) {
        return Refused("--rate takes a whole number of frames a second from " +
                       std::to_string(kLowestExportRate) + " to " +
                       std::to_string(kHighestExportRate) + ", not '" + std::string(optarg) + "'");
      }
      break;
    case kScale:
      command.scale = WholeNumberFrom(optarg, 1, kLargestExportScale);
      if (!command.scale) {
        return Refused("--scale takes a whole number from 1 to " +
                       std::to_string(kLargestExportScale) + ", not '" + std::string(optarg) + "'");
      }
      break;
    case kStartAt:
    case kStopAt:
    case kLast: {
      // All three targets have the same type, so the conditional below yields the field itself and
      // the assignment goes straight into it. The case needs its braces because the switch may not
      // jump past this initialization into a later label.
      const std::optional<double> seconds = SecondsFrom(optarg);
      if (!seconds) {
        const char* name = option == kStartAt  ? "--start-at"
                           : option == kStopAt ? "--stop-at"
                                               : "--last";
        return Refused("option '" + std::string(name) + "' takes seconds (0 or more), not '" +
                       std::string(optarg) + "'");
      }
      (option == kStartAt  ? command.startAt
       : option == kStopAt ? command.stopAt
                           : command.last) = seconds;
      break;
    }
    case kVolume:
      command.volume = VolumeFrom(optarg);
      if (!command.volume) {
        return Refused("--volume takes a whole number from 0 to 100, not '" + std::string(optarg) +
                       "'");
      }
      break;
    case ':':
      // MinGW's getopt_long answers ':' for a value given to an option that takes none too.
      if (std::string_view(argv[optind - 1]).find('=') != std::string_view::npos) {
        return Refused(RefusalFor(argv[optind - 1]));
      }
      // optind has already moved on, so the word at fault is the one before it: with --volume as
      // the last word, argv[optind - 1] is "--volume".
      return Refused("option '" + std::string(argv[optind - 1]) + "' needs a value");
    // '?' ends up here, getopt_long's answer for an option it does not accept.
    default: return Refused(RefusalFor(argv[optind - 1]));
    }
  }
  // Words that are no option's value are left from optind on. The program takes none, so a replay
  // named without --play is refused rather than ignored.
  if (optind < argc) {
    return Refused("unexpected argument '" + std::string(argv[optind]) + "'");
  }
  // None means a game is played, and Submit talks to the scoreboard itself; the other replay
  // actions have no use for the address.
  if (command.scoreboard && command.replayAction != CommandLine::ReplayAction::Submit &&
      command.replayAction != CommandLine::ReplayAction::None) {
    return Refused("--scoreboard is for a game played or --submit, not a replay watched");
  }
  // replayFile is set by each of the four replay options, so this one test covers them all.
  if (command.recordFile && command.replayFile) {
    return Refused("--record records a game played, not a replay");
  }
  // Has to come after the loop: --rate may stand before the --export it belongs to.
  if (const std::string problem = ExportProblem(command); !problem.empty()) {
    return Refused(problem);
  }
  return command;
}

// One string literal joined from adjacent pieces, so the last piece under each branch of the final
// #ifdef must carry the semicolon. The ranges are typed out here, so a change to the export limits
// or to VolumeFrom needs the same change in this text.
std::string UsageText() {
  return "Usage: glimmerhunter [OPTION]...\n"
         "Glimmerhunter, a small arcade game: steer the smiling face to the diamonds with\n"
         "the arrow keys and keep off the wall.\n"
         "\n"
         "  --fullscreen              start in desktop fullscreen\n"
         "  --windowed                start in a window\n"
         "  --scaling=MODE            how the 640 x 480 picture is enlarged: sharp (the\n"
         "                            default: whole multiples, then smoothed to the\n"
         "                            size), nearest, or integer (the largest whole\n"
         "                            multiple)\n"
         "  --integer-scale           the same as --scaling=integer\n"
         "  --no-integer-scale        the same as --scaling=sharp\n"
         "  --volume N                sound volume in percent, 0-100 (each 10 is 4 dB)\n"
         "  --pause-when-inactive     stop the game while its window is in the background\n"
         "  --no-pause-when-inactive  keep playing while the window is in the background\n"
         "  --game-dir DIR            play in DIR: the game's files are read and written\n"
         "                            there\n"
         "  --record FILE             also write the replay of each game to FILE\n"
         "  --play FILE               watch a replay in the window (Escape stops it, F or\n"
         "                            Tab fast-forwards, Pause pauses); FILE may be a\n"
         "                            scoreboard's http:// or https:// replay address\n"
         "  --verify FILE             replay without a window, as fast as it goes, and\n"
         "                            compare with the recording: exit 0 when they\n"
         "                            agree, 1 when they differ, 2 when FILE is no\n"
         "                            replay to play\n"
         "  --export REPLAY FILE      write the replayed game to FILE without a window,\n"
         "                            as fast as it goes: .wav its sound, .webm (VP9,\n"
         "                            Opus) or .mp4 (H.264, AAC) its picture and sound,\n"
         "                            .gif its picture (for short clips)\n"
         "  --rate N                  the .wav's rate, 8000-192000 (48000, the sound\n"
         "                            card's own, by default)\n"
         "  --scale N                 the picture at N times 640 x 480, 1-8, each pixel\n"
         "                            by the nearest (1 by default)\n"
         "  --start-at S, --stop-at S the clip from S to S seconds of the game\n"
         "  --last S                  the clip of the game's last S seconds\n"
         "  --submit FILE             send a replay to the scoreboard and say its state\n"
         "                            until it is counted (exit 0) or refused (exit 1);\n"
         "                            exit 2 when the scoreboard cannot be reached or\n"
         "                            answers in error\n"
         "  --scoreboard URL          the scoreboard for this start, http:// or\n"
         "                            https://, over settings.ini's scoreboard\n"
         "  -h, --help                show this help and exit\n"
         "  -V, --version             show the version and exit\n"
         "\n"
         "Window keys (the game never sees them):\n"
         "  Alt+Enter, F11   fullscreen and back\n"
         "  F12              save a screenshot (PNG) in Glimmerhunter in the pictures\n"
         "                   folder\n"
         "  Pause, F10       pause and resume\n"
         "  F7               mute and unmute\n"
         "  F8, F9           volume down and up\n"
         "  F5               send the game just ended to the scoreboard, if one is set\n"
         "  F1               these keys, and where replays and screenshots are kept\n"
         "On a gamepad: d-pad or left stick = arrow keys, A and Start = Enter, B =\n"
         "Escape, Back = F1; the guide button, or Start held for a second, pauses; share\n"
         "saves a screenshot.\n"
         "\n"
#ifdef _WIN32
         "The options hold for this start. Lasting settings are kept in\n"
         "%APPDATA%\\Glimmerhunter\\settings.ini; the game folder, where the best score\n"
         "is kept, is Saved Games\\Glimmerhunter; screenshots go to\n"
         "Pictures\\Glimmerhunter.\n"
#else
         "The options hold for this start. Lasting settings are kept in\n"
         "$XDG_CONFIG_HOME/glimmerhunter/settings.ini (by default\n"
         "~/.config/glimmerhunter/settings.ini). The game folder, where the best score is\n"
         "kept, is $XDG_DATA_HOME/glimmerhunter (~/.local/share/glimmerhunter) for an\n"
         "installed game, else the current directory.\n"
#endif
         "\n"
         "Environment:\n"
         "  GLIMMERHUNTER_POLL_RATE   keyboard polls a second, the game's pace (1-10000,\n"
         "                            100 by default; 0 is unthrottled)\n"
         "  BLASTER                   the emulated Sound Blaster's settings\n"
         "                            (A220 I5 D1 ...)\n"
         "  GLIMMERHUNTER_PORT_TRACE  a file that every emulated port access is\n"
         "                            appended to\n"
         "  SDL_VIDEODRIVER, SDL_AUDIODRIVER  SDL's drivers; dummy runs without a window\n"
         "                            or sound\n"
#ifdef _WIN32
         "  APPDATA                   where the settings are\n";
#else
         "  XDG_CONFIG_HOME, XDG_DATA_HOME  where the settings and the game folder are\n";
#endif
}

std::string VersionText() {
  // GH_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
  return "glimmerhunter " GH_VERSION "\n";
}

} // namespace gh
