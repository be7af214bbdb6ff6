// The desktop program: command line, settings and game folder, then the game or a replay.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/GameFolder.h"
#include "app/GameSender.h"
#include "app/PendingScore.h"
#include "app/Scoreboard.h"
#include "app/Settings.h"
#include "app/System.h"
#include "app/UserFolders.h"
#include "app/WindowIcon.h"
#include "host/Host.h"
#include "host/sdl/Diagnostics.h"
#include "host/sdl/Scaling.h"
#include "host/sdl/SdlHost.h"
#include "host/sdl/SdlHostOptions.h"
#include "replay/GameFiles.h"
#include "replay/GameRecorder.h"
#include "replay/PrintableText.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFile.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"
#include "replay/ReplayStop.h"
#include "replay/VerifyReplay.h"
#include "replay/export/ExportRequest.h"
#include "replay/export/Exporter.h"

namespace {

gh::SdlIcon WindowIcon() {
  return {gh::kWindowIconSize, gh::kWindowIconSize, gh::kWindowIconPixels};
}

int Fail(const std::string& reason) {
  gh::ReportFailure(reason, WindowIcon());
  return 1;
}

gh::ScalingMode ScalingFor(gh::Scaling scaling) {
  switch (scaling) {
  case gh::Scaling::Sharp: return gh::ScalingMode::Sharp;
  case gh::Scaling::Nearest: return gh::ScalingMode::Nearest;
  case gh::Scaling::Integer: return gh::ScalingMode::Integer;
  }
  return gh::ScalingMode::Sharp;
}

// The settings file's values with the command line's for this start laid over them.
gh::Settings ForThisStart(gh::Settings settings, const gh::CommandLine& command) {
  settings.fullscreen = command.fullscreen.value_or(settings.fullscreen);
  settings.scaling = command.scaling.value_or(settings.scaling);
  settings.volume = command.volume.value_or(settings.volume);
  settings.pauseWhenInactive = command.pauseWhenInactive.value_or(settings.pauseWhenInactive);
  settings.scoreboard = command.scoreboard.value_or(settings.scoreboard);
  return settings;
}

// What F1's help names: the game folder's replays and F12's folder (a folder the settings
// give relative to the game folder, which is where the program plays), as whole paths.
gh::HelpFolders HelpFoldersFor(const gh::GameFolder& folder, const std::filesystem::path& shots) {
  std::error_code error;
  const std::filesystem::path games = std::filesystem::absolute(folder.directory, error);
  return {gh::Utf8FromPath((games / "replays").lexically_normal()),
          gh::Utf8FromPath((games / shots).lexically_normal())};
}

gh::SdlHostOptions HostOptions(const gh::Settings& settings, const std::string& startMessage,
                               const gh::GameFolder& folder) {
  gh::SdlHostOptions options;
  options.startMessage = startMessage;
  options.fullscreen = settings.fullscreen;
  options.scaling = ScalingFor(settings.scaling);
  options.volume = settings.volume;
  options.pauseWhenInactive = settings.pauseWhenInactive;
  options.windowWidth = settings.windowWidth;
  options.windowHeight = settings.windowHeight;
  options.windowX = settings.windowX;
  options.windowY = settings.windowY;
  options.maximised = settings.maximised && !settings.fullscreen;
  options.screenshotDirectory =
      gh::ScreenshotFolder(settings.screenshotFolder, gh::ProcessEnvironment);
  options.helpFolders = HelpFoldersFor(folder, options.screenshotDirectory);
  options.icon = WindowIcon();
  return options;
}

// The most problems of the settings file the window tells of; standard error has them all.
constexpr std::size_t kProblemsShown = 3;

// Says on standard error what of the settings file is not taken, each problem on a line of
// its own, and returns it for the window in short (empty when all is well): a player who
// started the game from the desktop reads no standard error.
std::string SayWhatSettingsAreIgnored(const gh::SettingsFile& stored,
                                      const std::filesystem::path& file) {
  if (stored.state == gh::SettingsFile::State::Unreadable) {
    gh::Diagnose(stored.unreadable + "; the default settings hold, and the file is left as it is");
    return stored.unreadable + "; the default settings hold";
  }
  std::string said;
  for (std::size_t i = 0; i < stored.problems.size(); ++i) {
    const gh::SettingsProblem& problem = stored.problems[i];
    gh::Diagnose(file.string() + " line " + std::to_string(problem.line) + ": " + problem.reason +
                 "; the line is ignored");
    if (i < kProblemsShown) {
      said += "\nline " + std::to_string(problem.line) + ": " + problem.reason;
    }
  }
  if (stored.problems.size() > kProblemsShown) {
    const std::size_t more = stored.problems.size() - kProblemsShown;
    said += "\nand " + std::to_string(more) + (more == 1 ? " line" : " lines") + " more";
  }
  if (!said.empty()) {
    said = file.filename().string() + ": lines ignored" + said;
  }
  return said;
}

// What is kept for the next start: the file's settings, the window's size and place as it
// was left (its size out of maximised), whether it was maximised, and fullscreen and the
// volume when the player changed them while playing.
gh::Settings ToRemember(gh::Settings stored, const gh::Settings& started,
                        const gh::SdlWindowState& window) {
  if (window.fullscreen != started.fullscreen) {
    stored.fullscreen = window.fullscreen;
  }
  if (window.volume != started.volume) {
    stored.volume = window.volume;
  }
  stored.windowWidth = std::clamp(window.windowWidth, gh::kMinWindowSide, gh::kMaxWindowSide);
  stored.windowHeight = std::clamp(window.windowHeight, gh::kMinWindowSide, gh::kMaxWindowSide);
  stored.windowX = window.windowX;
  stored.windowY = window.windowY;
  stored.maximised = window.maximised;
  return stored;
}

// Makes the game folder, takes its lock, gives it its own Score.Dat (with the best score
// kept beside it merged in) and makes it the current directory. Returns false with the reason when
// one of them fails. A folder that cannot be locked at all is played in unguarded, as said once.
bool EnterGameFolder(const gh::GameFolder& folder, gh::GameFolderLock& lock, std::string& failure) {
  if (!gh::MakeGameFolder(folder, failure)) {
    return false;
  }
  switch (lock.Take(folder.directory.string(), failure)) {
  case gh::GameFolderLock::Outcome::Held: break;
  case gh::GameFolderLock::Outcome::Unguarded: gh::Diagnose(failure); break;
  case gh::GameFolderLock::Outcome::Busy:
  case gh::GameFolderLock::Outcome::Failed: return false;
  }
  if (!gh::CopySuppliedScore(folder, failure)) {
    return false;
  }
  // A best score that was kept beside Score.Dat while another program held it goes into it;
  // from here on a Score.Dat that another program holds is waited for, then stood in for.
  const gh::PendingScore pending = gh::MergePendingScore((folder.directory / "Score.Dat").string());
  if (!pending.message.empty()) {
    gh::Diagnose(pending.message);
  }
  std::error_code error;
  std::filesystem::current_path(folder.directory, error);
  if (error) {
    failure = "cannot play in " + folder.directory.string() + ": " + error.message();
    return false;
  }
  return true;
}

// Exit statuses of --verify (and of --play when the replay cannot be played).
constexpr int kReplayAgrees = 0;
constexpr int kReplayDiffers = 1;
constexpr int kNotAReplay = 2;

// The variables whose values stay out of every replay: where a port trace goes says nothing
// of the game, and it may name the player's folders.
const std::set<std::string> kPrivateVariables = {"GLIMMERHUNTER_PORT_TRACE"};
// The longest the program plays on after its end for a sound to finish.
constexpr double kLongestSoundAtExit = 2.0;
// How long the window says how a replay it showed compared, before it closes.
constexpr double kReplayVerdictSeconds = 3.0;

// Where a replay finds the supplied files: where the game does when it plays, and for the
// program in its build tree run from another folder, the build's game folder beside it.
gh::ReplayFolders ReplayFoldersFor(const gh::GameFolder& folder) {
  std::error_code error;
  gh::ReplayFolders folders{folder.directory, folder.supplied};
  const std::filesystem::path built = gh::ExecutablePath().parent_path() / "game";
  if (folders.supplied.empty() &&
      !std::filesystem::exists(folder.directory / "Sprite00.Pic", error) &&
      std::filesystem::exists(built / "Sprite00.Pic", error)) {
    folders.supplied = built;
  }
  return folders;
}

// SIGINT or SIGTERM during --verify: the replay stops as Escape stops it, so that its scratch
// folder goes, and the program then ends by the signal. A second one ends it at once. (In a
// window SDL turns them into the window's closing, which stops the replay the same way.)
void StopTheReplay(int signal) {
  gh::RequestReplayStop(signal);
  std::signal(signal, SIG_DFL);
}

// Whether --play's or --verify's replay is a scoreboard's address rather than a file.
bool IsAddress(const std::string& replay) {
  return replay.starts_with("http://") || replay.starts_with("https://");
}

// --verify: the replay played again on no host at all, in a folder of its own (the player's
// files are never touched), and the two results side by side on standard output.
int Verify(const gh::CommandLine& command, const gh::GameFolder& folder) {
  std::signal(SIGINT, StopTheReplay);
  std::signal(SIGTERM, StopTheReplay);
  gh::ReplayVerification verification;
  if (IsAddress(*command.replayFile)) {
    std::string failure;
    const std::optional<std::string> bytes = gh::Scoreboard::Download(*command.replayFile, failure);
    if (!bytes) {
      Fail(failure);
      return kNotAReplay;
    }
    verification = gh::VerifyReplay(*bytes, ReplayFoldersFor(folder), {}, *command.replayFile);
  } else {
    verification =
        gh::VerifyReplayFile(gh::PathFromUtf8(*command.replayFile), ReplayFoldersFor(folder));
  }
  if (const int signal = gh::ReplayStopSignal(); signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  if (verification.outcome == gh::ReplayVerification::Outcome::Unplayable) {
    Fail(verification.failure);
    return kNotAReplay;
  }
  gh::WriteWhole(1, gh::DescribeComparison(verification.comparison));
  return verification.verified() ? kReplayAgrees : kReplayDiffers;
}

// Exit statuses of --submit.
constexpr int kSubmitCounted = 0;
constexpr int kSubmitRefused = 1;
constexpr int kSubmitFailed = 2;

// --submit: the replay file sent to the scoreboard as it is, and its state said on standard
// output until it is settled.
int Submit(const gh::CommandLine& command, const gh::Settings& settings) {
  const std::string url = command.scoreboard.value_or(settings.scoreboard);
  if (url.empty()) {
    Fail("--submit needs a scoreboard: --scoreboard URL, or scoreboard = URL in settings.ini");
    return kSubmitFailed;
  }
  if (const std::string problem = gh::ScoreboardAddressProblem(url); !problem.empty()) {
    Fail(problem);
    return kSubmitFailed;
  }
  std::ifstream file(gh::PathFromUtf8(*command.replayFile), std::ios::binary);
  std::string bytes;
  if (file) {
    // One byte past the largest replay is enough to tell one too large.
    std::istreambuf_iterator<char> at(file);
    for (const std::istreambuf_iterator<char> end;
         at != end && bytes.size() <= gh::kLargestReplayBytes; ++at) {
      bytes += *at;
    }
  }
  if (!file && !file.eof()) {
    Fail("cannot read " + *command.replayFile);
    return kSubmitFailed;
  }
  gh::WriteWhole(1, "sending " + *command.replayFile + " to " + url + "\n");
  const std::atomic<bool> never{false};
  const gh::SendOutcome outcome = gh::Scoreboard(url).Send(
      bytes, std::nullopt, [](const std::string& state) { gh::WriteWhole(1, state + "\n"); },
      never);
  switch (outcome.kind) {
  case gh::SendOutcome::Kind::Counted:
    gh::WriteWhole(1, "counted: rank " + std::to_string(outcome.rank) + "\n");
    return kSubmitCounted;
  case gh::SendOutcome::Kind::Refused:
    gh::WriteWhole(1, "refused: " + outcome.reason + "\n");
    return kSubmitRefused;
  case gh::SendOutcome::Kind::Unreachable: break;
  }
  Fail("scoreboard unreachable: " + outcome.failure);
  return kSubmitFailed;
}

// --play: the replay on the window, in a folder of its own; the player's files are never
// touched.
int Play(const gh::CommandLine& command, const gh::GameFolder& folder, const gh::Settings& settings,
         const std::string& startMessage) {
  gh::Replay replay;
  std::string failure;
  if (IsAddress(*command.replayFile)) {
    // A scoreboard's replay, read into memory and played as a file would be.
    const std::optional<std::string> bytes = gh::Scoreboard::Download(*command.replayFile, failure);
    gh::ReplayReadResult read;
    if (bytes) {
      read = gh::DecodeReplay(*bytes);
      failure = read.replay ? "" : *command.replayFile + ": " + read.error;
    }
    if (!read.replay) {
      Fail(failure);
      return kNotAReplay;
    }
    replay = std::move(*read.replay);
  } else if (!gh::ReadReplayFile(gh::PathFromUtf8(*command.replayFile), replay, failure)) {
    Fail(failure);
    return kNotAReplay;
  }
  gh::SdlHostOptions options = HostOptions(settings, startMessage, folder);
  options.title = "Glimmerhunter - replay of " + gh::PrintableText(replay.recordedAt) + ", score " +
                  std::to_string(replay.result.score);
  std::unique_ptr<gh::SdlHost> window = gh::SdlHost::Open(failure, options);
  if (!window) {
    return Fail(failure);
  }
  // The message line says while fast-forward is on, and at the end how the replay
  // compared, unless the viewer stopped it.
  gh::ReplayOptions play;
  play.fastForwardChanged = [&window](bool on) { window->SetStatus(on ? "Fast-forward" : ""); };
  play.ended = [&window](const gh::ReplayComparison& comparison) {
    if (!comparison.stoppedByViewer) {
      window->ShowLastWord(gh::ReplayVerdict(comparison), kReplayVerdictSeconds);
    }
  };
  gh::ReplayComparison comparison;
  if (!gh::RunReplay(replay, ReplayFoldersFor(folder), window.get(), comparison, failure, play)) {
    Fail(failure);
    return kNotAReplay;
  }
  return 0;
}

// How often the export's line on standard error is brought up to date, and after how long an
// export first shows it.
constexpr double kProgressSeconds = 0.25;

// --export: the replayed game written to a file, with no window and no sound device.
int Export(const gh::CommandLine& command, const gh::GameFolder& folder) {
  gh::Replay replay;
  std::string failure;
  if (!gh::ReadReplayFile(gh::PathFromUtf8(*command.replayFile), replay, failure)) {
    Fail(failure);
    return kNotAReplay;
  }
  gh::ExportRequest request;
  request.output = gh::PathFromUtf8(*command.exportFile);
  request.format = *gh::FormatOfPath(request.output);
  request.rate = command.rate.value_or(gh::Host::kAudioStreamRate);
  request.scale = command.scale.value_or(1);
  request.startAt = command.startAt.value_or(0.0);
  request.stopAt = command.stopAt;
  request.last = command.last;
  // One line on a terminal's standard error, written over as the export goes, for an export
  // that takes a while.
  using Steady = std::chrono::steady_clock;
  const Steady::time_point began = Steady::now();
  Steady::time_point said = began;
  bool saying = false;
  if (gh::EndOf(2) == gh::StreamEnd::Terminal) {
    request.progress = [&](double done, double total) {
      const Steady::time_point now = Steady::now();
      if (std::chrono::duration<double>(now - said).count() < kProgressSeconds) {
        return;
      }
      said = now;
      saying = true;
      const double taken = std::chrono::duration<double>(now - began).count();
      char line[160];
      if (total > 0.0) {
        std::snprintf(line, sizeof line,
                      "\rexporting: %.1f of %.1f s of the game (%.0f%%), %.0fx real time ", done,
                      total, 100.0 * done / total, done / taken);
      } else {
        std::snprintf(line, sizeof line, "\rexporting: %.1f s of the game, %.0fx real time ", done,
                      done / taken);
      }
      std::fputs(line, stderr);
      std::fflush(stderr);
    };
  }
  const bool exported =
      gh::ExportReplay(replay, {folder.directory, folder.supplied}, request, failure);
  if (saying) {
    std::fputs("\n", stderr);
  }
  if (!exported) {
    return Fail("cannot export " + *command.replayFile + " to " + *command.exportFile + ": " +
                failure);
  }
  return 0;
}

// Every game is kept in the game folder's replays/ (and in --record's file): a replay that
// cannot be written is said once on standard error and the game goes on.
void SaveReplay(const gh::Replay& replay, const gh::GameFolder& folder,
                const std::optional<std::string>& recordFile) {
  std::string failure;
  if (!gh::SaveIntoReplayFolder(folder.directory / "replays", replay, failure)) {
    gh::Diagnose("the game's replay is not kept: " + failure);
  }
  if (recordFile && !gh::WriteReplayFile(gh::PathFromUtf8(*recordFile), replay, failure)) {
    gh::Diagnose("the game's replay is not kept: " + failure);
  }
}

} // namespace

int main(int argc, char** argv) {
  gh::CommandLine command = gh::ParseCommandLine(gh::ProgramArguments(argc, argv));
  // What is only written out goes to the console the program was started from, where the
  // system gives it none of its own.
  if (command.action != gh::CommandLine::Action::Play ||
      command.replayAction == gh::CommandLine::ReplayAction::Verify ||
      command.replayAction == gh::CommandLine::ReplayAction::Export ||
      command.replayAction == gh::CommandLine::ReplayAction::Submit) {
    gh::UseParentConsole();
  }
  switch (command.action) {
  // Written through the descriptor, which UseParentConsole may have given a console.
  case gh::CommandLine::Action::ShowHelp: gh::WriteWhole(1, gh::UsageText()); return 0;
  case gh::CommandLine::Action::ShowVersion: gh::WriteWhole(1, gh::VersionText()); return 0;
  case gh::CommandLine::Action::Refuse:
    gh::ReportFailure(command.error + "; try --help", WindowIcon());
    return 2;
  case gh::CommandLine::Action::Play: break;
  }

  const std::filesystem::path settingsFile =
      gh::SettingsFileIn(gh::ConfigHome(gh::ProcessEnvironment));
  const gh::SettingsFile stored = gh::ReadSettingsFile(settingsFile);
  // A replay's verification and export use no settings, and say nothing of them.
  const std::string settingsIgnored =
      command.replayAction == gh::CommandLine::ReplayAction::Verify ||
              command.replayAction == gh::CommandLine::ReplayAction::Export
          ? std::string()
          : SayWhatSettingsAreIgnored(stored, settingsFile);
  if (command.replayAction == gh::CommandLine::ReplayAction::Submit) {
    return Submit(command, stored.settings);
  }
  if (const std::string problem = gh::EnvironmentProblem(gh::ProcessEnvironment);
      !problem.empty()) {
    gh::Diagnose(problem);
  }
  const gh::Settings settings = ForThisStart(stored.settings, command);

  // Without the executable's path, the program plays in place.
  const gh::GameFolder folder = gh::ChooseGameFolder(
      command.gameDirectory, gh::InstalledDataFolder(gh::ExecutablePath()), gh::ProcessEnvironment);
  std::string failure;
  if (command.replayFile) {
    switch (command.replayAction) {
    case gh::CommandLine::ReplayAction::Verify: return Verify(command, folder);
    case gh::CommandLine::ReplayAction::Export: return Export(command, folder);
    default: return Play(command, folder, settings, settingsIgnored);
    }
  }
  if (command.recordFile) {
    // Made absolute before the program enters its game folder.
    std::error_code error;
    command.recordFile =
        std::filesystem::absolute(gh::PathFromUtf8(*command.recordFile), error).string();
  }
  // Before the program enters its game folder, where a relative one would lead elsewhere.
  gh::SdlHostOptions options = HostOptions(settings, settingsIgnored, folder);
  // With no scoreboard set the program opens no network connection at all.
  std::string scoreboard = settings.scoreboard;
  if (const std::string problem = gh::ScoreboardAddressProblem(scoreboard);
      !scoreboard.empty() && !problem.empty()) {
    gh::Diagnose("settings.ini's scoreboard is not used: " + problem);
    scoreboard.clear();
  }
  gh::GameSender* sender = nullptr;
  if (!scoreboard.empty()) {
    options.sendGame = [&sender] {
      if (sender != nullptr) {
        sender->SendOffered();
      }
    };
  }
  gh::GameFolderLock lock;
  if (!EnterGameFolder(folder, lock, failure)) {
    return Fail(failure);
  }

  std::unique_ptr<gh::SdlHost> host = gh::SdlHost::Open(failure, options);
  if (!host) {
    return Fail(failure);
  }
  // Ended before the window: its thread tells the window.
  std::unique_ptr<gh::GameSender> sending;
  if (!scoreboard.empty()) {
    sending = std::make_unique<gh::GameSender>(
        scoreboard,
        [&host](const std::string& text, double seconds) { host->Tell(text, seconds); });
    sender = sending.get();
  }
  // The last sound (Exit Game's) is heard to its end, as it was after the program left.
  const gh::RecordingOptions recording{
      {folder.directory, folder.supplied}, "window", kPrivateVariables, kLongestSoundAtExit};
  const int status = gh::RunRecordedProgram(*host, recording, [&](const gh::Replay& replay) {
    SaveReplay(replay, folder, command.recordFile);
    if (sender != nullptr) {
      sender->Offer(gh::EncodeReplay(replay));
    }
  });
  sending.reset();
  sender = nullptr;
  if (!gh::WriteSettingsFile(settingsFile, stored,
                             ToRemember(stored.settings, settings, host->windowState()), failure)) {
    gh::Diagnose(failure);
  }
  return status;
}
