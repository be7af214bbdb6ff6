// The Windows file code: saves over a Score.Dat that other handles hold, the lock of a save's
// new file, names that are no file on a disk or no UTF-8, a folder with letters beyond ASCII, the
// game folder's lock and the player's folders.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/GameFolder.h"
#include "app/UserFolders.h"
#include "host/HeldFiles.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "runtime/RuntimeError.h"
#include "support/ScratchDirectory.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace gh {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

// Runs saves, opens, clean-ups and folder locks against the real file system, and checks the
// returned codes together with the names and bytes left on disk. The file tests share a fixture
// whose DosFiles sits beneath its FileChannels, with relative names resolving in a scratch
// directory. SaveError sends one fixed record through the channels, while OpenElsewhere goes
// straight to Windows to play another program. Its handles are raw, so a test closes them itself,
// and the moment it does so decides what a save can do. The folder test at the end uses no fixture
// and passes lookup functions in place of the environment.
constexpr const char* kOld = "57,\"Ann\"\r\n";
// Must stay the exact bytes that the record in SaveError produces: 99 and "Bob", comma-separated,
// the text quoted, ended by CR LF.
constexpr const char* kNew = "99,\"Bob\"\r\n";

// The run-time error code a save raises, or 0.
int SaveError(FileChannels& channels, const std::string& name = "Score.Dat") {
  try {
    // Only a RuntimeError becomes a code; another kind of exception would leave SaveError and fail
    // the test.
    WriteRecord(channels, name, 1, {99, std::string("Bob")}, WriteMethod::SafeReplace);
  } catch (const RuntimeError& error) {
    return error.code();
  }
  return 0;
}

// A handle of another program's on a file, sharing as it says.
HANDLE OpenElsewhere(const fs::path& file, DWORD share) {
  // The share mode limits what later opens may ask for while this handle lives: without
  // FILE_SHARE_DELETE, the file can't be opened for deletion or renaming. The caller owns the
  // handle and checks it for INVALID_HANDLE_VALUE.
  return ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAll(HANDLE handle) {
  char bytes[256];
  // Stays 0 if the read fails, so the result is then an empty string, not stray bytes. The read
  // starts from the beginning wherever the handle stood, and takes at most 256 bytes.
  DWORD got = 0;
  ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  ::ReadFile(handle, bytes, sizeof bytes, &got, nullptr);
  return std::string(bytes, got);
}

class WindowsFilesTest : public ::testing::Test {
protected:
  // The order matters: channels is built from dos, so it is declared after it and destroyed before
  // it, and the directory goes last, once both are gone.
  test::ScratchDirectory directory;
  DosFiles dos;
  FileChannels channels{dos};
};

TEST_F(WindowsFilesTest, ASaveOverAScoreDatThatOthersReadLeavesTheOldOrTheNewWhole) {
  // Windows 10 renames over a file that others hold (sharing deletion) as POSIX does; older
  // systems and Wine refuse while it is held. Either way the score is one of the two, whole,
  // the readers keep reading the old bytes, and nothing is left behind.
  test::WriteBytes("Score.Dat", kOld);
  // One reader comes through DosFiles itself and one straight from Windows, so the sharing that
  // OpenRead asks for is tested too.
  const DosOpenResult ours = dos.OpenRead("Score.Dat");
  ASSERT_EQ(ours.error, DosError::None);
  const HANDLE sharing =
      OpenElsewhere("Score.Dat", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(sharing, INVALID_HANDLE_VALUE);

  const int error = SaveError(channels);
  // The file must match the outcome reported: new bytes after a 0, old bytes after an error.
  EXPECT_EQ(test::ReadBytes("Score.Dat"), error == 0 ? kNew : kOld) << error;
  EXPECT_TRUE(error == 0 || error == 75) << error;
  // A handle follows the file it opened, not the name, so it still yields the old bytes even when
  // Score.Dat now names the new file.
  EXPECT_EQ(ReadAll(sharing), kOld);
  std::uint8_t bytes[32] = {};
  // The buffer is larger than the 10 bytes of the old record, so a longer content would show in
  // the count.
  EXPECT_EQ(dos.Read(ours.handle, bytes, sizeof bytes).count, std::string(kOld).size());
  EXPECT_EQ(test::FileNames(), Names{"Score.Dat"});
  ::CloseHandle(sharing);
  dos.Close(ours.handle);

  // Once they let go, the save goes through.
  EXPECT_EQ(SaveError(channels), 0);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), kNew);
  EXPECT_EQ(test::FileNames(), Names{"Score.Dat"});
}

TEST_F(WindowsFilesTest, AScoreDatHeldWithoutSharingKeepsTheOldScoreAndLeavesNoFile) {
  test::WriteBytes("Score.Dat", kOld);
  // Others may still read, which lets the test look at the score while this handle is open, but
  // writing and deleting are refused.
  const HANDLE holding = OpenElsewhere("Score.Dat", FILE_SHARE_READ);
  ASSERT_NE(holding, INVALID_HANDLE_VALUE);
  EXPECT_NE(SaveError(channels), 0);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), kOld);
  EXPECT_EQ(test::FileNames(), Names{"Score.Dat"});
  ::CloseHandle(holding);

  // A program that keeps it from being replaced and lets go soon after only delays the save.
  const HANDLE glance = OpenElsewhere("Score.Dat", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(glance, INVALID_HANDLE_VALUE);
  // The save below starts while the handle is normally still open, so it returns 0 only if it
  // keeps trying past these 200 ms.
  std::thread lettingGo([&] {
    std::this_thread::sleep_for(200ms);
    ::CloseHandle(glance);
  });
  EXPECT_EQ(SaveError(channels), 0);
  // Needed before the test ends: destroying a thread that is still joinable terminates the
  // program, and the lambda refers to the local glance.
  lettingGo.join();
  EXPECT_EQ(test::ReadBytes("Score.Dat"), kNew);
  EXPECT_EQ(test::FileNames(), Names{"Score.Dat"});
}

// The emulated PC's files with waits of their own for a held Score.Dat.
class PatientDosFiles : public DosFiles {
public:
  explicit PatientDosFiles(HeldFiles& held) { UseHeldFiles(held); }
};

TEST_F(WindowsFilesTest, AHeldScoreDatHasItsStandInReadAndSavedUntilItIsLetGo) {
  struct Case {
    const char* what;
    DWORD share;
    const char* readAtFirst; // what the game reads before its save
  };
  for (const Case& c :
       {Case{"held without sharing", 0, kOld}, Case{"held for reading and writing, not deletion",
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, kOld}}) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : test::FileNames()) {
      fs::remove(name);
    }
    test::WriteBytes("Score.Dat", kOld);
    HeldFiles held;
    held.SetPatience({0.05, 0.1, 0.3});
    held.Watch("Score.Dat", std::string(kOld), false);
    PatientDosFiles files(held);
    FileChannels patient(files);
    const HANDLE holding = OpenElsewhere("Score.Dat", c.share);
    ASSERT_NE(holding, INVALID_HANDLE_VALUE);

    // Game over: the best score as the game has it, waited for, then from the stand-in where
    // Score.Dat cannot be read at all.
    std::int32_t score = 0;
    std::string name;
    ReadRecord(patient, "Score.Dat", 4, {&score, &name});
    EXPECT_EQ(std::to_string(score) + ",\"" + name + "\"\r\n", c.readAtFirst);
    // The new best score: waited for, then kept in the stand-in; Score.Dat untouched.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SaveError(patient), 0);
    EXPECT_EQ(ReadAll(holding), kOld);
    EXPECT_EQ(test::ReadBytes("Score.Dat.pending"), kNew);
    EXPECT_EQ(test::FileNames(), (Names{"Score.Dat", "Score.Dat.pending"}));
    EXPECT_TRUE(held.standingIn());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Read back from the stand-in from now on.
    ReadRecord(patient, "Score.Dat", 4, {&score, &name});
    EXPECT_EQ(score, 99);
    EXPECT_EQ(name, "Bob");

    // Let go: the next save goes into Score.Dat, and the stand-in goes.
    ::CloseHandle(holding);
    WriteRecord(patient, "Score.Dat", 5, {120, std::string("Cy")}, WriteMethod::SafeReplace);
    EXPECT_EQ(test::ReadBytes("Score.Dat"), "120,\"Cy\"\r\n");
    EXPECT_EQ(test::FileNames(), Names{"Score.Dat"});
    ReadRecord(patient, "Score.Dat", 4, {&score, &name});
    EXPECT_EQ(score, 120);
  }
}

TEST_F(WindowsFilesTest, ASavesNewFileIsLockedWhileOpenAndTheAbandonedOnesGo) {
  std::string created;
  const DosOpenResult pending = dos.CreateUnique("Score.Dat", created);
  ASSERT_EQ(pending.error, DosError::None);
  EXPECT_TRUE(created.starts_with("Score.Dat.") && created.ends_with(".new")) << created;
  // Has the form of a save's new file, two numbers joined by a dash, but no handle holds it, so
  // the clean-up takes it. The next two must survive: one lacks the numbers, the other has them
  // but is a folder.
  test::WriteBytes("Score.Dat.4242-7.new", "left by a stopped save");
  test::WriteBytes("Score.Dat.backup.new", "not a save's");
  fs::create_directory("Score.Dat.5-5.new");

  DosFiles other; // another copy of the program on the same folder
  // A file still in use is passed over without an error, so the result is None although the
  // pending one stays.
  EXPECT_EQ(other.RemoveAbandoned("Score.Dat"), DosError::None);
  // The names come sorted; where the new file's falls depends on the process number.
  Names expected{created, "Score.Dat.5-5.new", "Score.Dat.backup.new"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::FileNames(), expected);
  ASSERT_EQ(dos.Write(pending.handle, "x").count, 1u);

  // Closing ends the lock without renaming the file, which makes it an abandoned one for the next
  // clean-up.
  dos.Close(pending.handle);
  EXPECT_EQ(other.RemoveAbandoned("Score.Dat"), DosError::None);
  EXPECT_EQ(test::FileNames(), (Names{"Score.Dat.5-5.new", "Score.Dat.backup.new"}));
}

TEST_F(WindowsFilesTest, NamesThatAreNoFileOnADiskAreRefusedAtOnce) {
  fs::create_directory("Score.Dat");
  // Nothing serves this pipe, so code that opened it and waited for data would hang; the time
  // limit below covers the four calls on a name together.
  const HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\glimmerhunter-test", PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  for (const char* name : {"Score.Dat", "NUL", "\\\\.\\pipe\\glimmerhunter-test"}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dos.OpenRead(name).error, DosError::AccessDenied);
    EXPECT_EQ(dos.OpenBinary(name).error, DosError::AccessDenied);
    EXPECT_EQ(dos.Create(name).error, DosError::AccessDenied);
    EXPECT_EQ(dos.CheckWriteAccess(name), DosError::AccessDenied);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  // A refused open must not keep a handle, even where Windows had opened the object before its
  // kind was known.
  EXPECT_EQ(dos.OpenCount(), 0u);
  ::CloseHandle(pipe);
  EXPECT_EQ(dos.OpenRead("Missing.Dat").error, DosError::FileNotFound);
  // A missing folder on the way is told apart from a missing file in a folder that exists.
  EXPECT_EQ(dos.OpenRead("Missing\\Score.Dat").error, DosError::PathNotFound);
  EXPECT_EQ(dos.Rename("Missing.Dat", "Other.Dat"), DosError::FileNotFound);
}

TEST_F(WindowsFilesTest, ANameThatIsNoUtf8IsNoFileNotTheFileItsReplacementCharacterNames) {
  // What a lenient conversion would make of "Bad\xFF.Dat".
  const HANDLE other = ::CreateFileW(L"Bad\uFFFD.Dat", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ::WriteFile(other, kOld, 10, &put, nullptr);
  ::CloseHandle(other);
  // The byte FF never occurs in UTF-8. A strict conversion fails on it, while a lenient one would
  // turn it into U+FFFD and reach the file made above.
  const std::string name = "Bad\xFF.Dat";
  EXPECT_NE(dos.OpenRead(name).error, DosError::None);
  EXPECT_NE(dos.OpenWrite(name).error, DosError::None);
  EXPECT_NE(dos.Create(name).error, DosError::None);
  EXPECT_NE(SaveError(channels, name), 0);
  EXPECT_EQ(test::FileNames("."), Names{"Bad\xEF\xBF\xBD.Dat"});
  // Shows that neither OpenWrite, Create nor the save emptied or replaced the other file.
  EXPECT_EQ(test::ReadBytes(fs::path(L"Bad\uFFFD.Dat")), kOld);
}

TEST_F(WindowsFilesTest, AFolderWithLettersBeyondAsciiHoldsTheGameAndItsSuppliedFiles) {
  const std::string own = "Spielst\xC3\xA4nde \xE2\x98\xBA \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0";
  const std::string supplied = "Geliefert \xC3\xB1";
  fs::create_directory(PathFromUtf8(own));
  fs::create_directory(PathFromUtf8(supplied));
  test::WriteBytes(PathFromUtf8(supplied) / "Speed.Dat", "12\r\n");
  // The wide literal spells the same name without PathFromUtf8, so a conversion that garbled the
  // letters the same way each time would still be caught.
  EXPECT_TRUE(fs::exists(fs::path(L"Spielst\u00e4nde \u263a \u0418\u0433\u0440\u0430")));

  fs::current_path(PathFromUtf8(own));
  // Speed.Dat exists only in the supplied folder, so the 12 read below can come only through this
  // fallback.
  dos.SetReadFallback((directory.path() / PathFromUtf8(supplied)).string());
  test::WriteBytes("Score.Dat", kOld);
  EXPECT_EQ(SaveError(channels), 0);
  EXPECT_EQ(test::ReadBytes("Score.Dat"), kNew);
  std::int32_t speed = 0;
  ReadRecord(channels, "Speed.Dat", 1, {&speed});
  EXPECT_EQ(speed, 12);
  EXPECT_EQ(test::FileNames(), Names{"Score.Dat"});
  // The name in own is relative, so the scratch directory must be current again for the chosen
  // folder to be the expected one.
  fs::current_path(directory.path());

  // The same folder named on the command line, and its lock.
  const GameFolder chosen =
      ChooseGameFolder(own, {}, [](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(chosen.directory, directory.path() / PathFromUtf8(own));
  // Both locks live in one process, so the second Take shows that the lock keeps out another
  // holder there too, not just another program.
  GameFolderLock first, second;
  std::string failure;
  EXPECT_EQ(first.Take(chosen.directory.string(), failure), GameFolderLock::Outcome::Held)
      << failure;
  EXPECT_EQ(second.Take(chosen.directory.string(), failure), GameFolderLock::Outcome::Busy);
  EXPECT_NE(failure.find(chosen.directory.string()), std::string::npos) << failure;
}

TEST_F(WindowsFilesTest, TheFolderLockHoldsForEverySpellingOfTheFolderUntilItsOwnerEnds) {
  fs::create_directory("Game");
  std::string failure;
  // Held by pointer so that the test can end the owner midway with reset and then take the folder
  // again.
  auto first = std::make_unique<GameFolderLock>();
  ASSERT_EQ(first->Take((directory.path() / "Game").string(), failure),
            GameFolderLock::Outcome::Held)
      << failure;
  // Differ in letter case, a trailing dot, a relative path and a trailing separator, yet all name
  // the one locked folder.
  for (const fs::path& spelling : {directory.path() / "GAME", directory.path() / "game" / ".",
                                   fs::path("Game"), directory.path() / "Game" / ""}) {
    GameFolderLock other;
    EXPECT_EQ(other.Take(spelling.string(), failure), GameFolderLock::Outcome::Busy) << spelling;
  }
  fs::create_directory("Other");
  GameFolderLock elsewhere;
  EXPECT_EQ(elsewhere.Take("Other", failure), GameFolderLock::Outcome::Held);
  first.reset();
  GameFolderLock after;
  EXPECT_EQ(after.Take("Game", failure), GameFolderLock::Outcome::Held);
  // A folder that doesn't exist gives Failed, not Busy, so a caller can tell it from one that is
  // in use.
  EXPECT_EQ(after.Take("Missing", failure), GameFolderLock::Outcome::Failed);
}

TEST(WindowsFolders, SettingsInAppDataTheGameInSavedGamesScreenshotsInPictures) {
  auto lookup = [](std::optional<std::string> appData) {
    // Copies appData, since the returned function outlives the call that made it. Names other than
    // APPDATA come back as unset.
    return [appData](const std::string& name) {
      return name == "APPDATA" ? appData : std::optional<std::string>();
    };
  };
  EXPECT_EQ(ConfigHome(lookup("C:\\Roaming \xC3\xA9")), fs::path(L"C:\\Roaming \u00e9"));
  const fs::path known = ConfigHome(lookup(std::nullopt));
  EXPECT_TRUE(known.is_absolute()) << known;
  // A relative APPDATA is ignored as if unset, so the settings can't land in whatever directory is
  // current.
  EXPECT_EQ(ConfigHome(lookup("relative")), known);
  EXPECT_EQ(std::string(kProgramFolder), "Glimmerhunter");

  const fs::path saves = DataHome(lookup(std::nullopt));
  EXPECT_EQ(saves.filename(), "Saved Games") << saves;
  const fs::path pictures = ScreenshotFolder("", lookup(std::nullopt));
  EXPECT_EQ(pictures.filename(), "Glimmerhunter");
  EXPECT_EQ(pictures.parent_path().filename(), "Pictures") << pictures;
  // A folder the settings name, with letters beyond ASCII; "~\" is the player's profile.
  EXPECT_EQ(ScreenshotFolder("D:\\Bilder \xC3\xA9", lookup(std::nullopt)),
            fs::path(L"D:\\Bilder \u00e9"));
  // Answers only USERPROFILE, so "~\Shots" becomes C:\Users\Ann\Shots from this value alone.
  const auto profile = [](const std::string& name) {
    return name == "USERPROFILE" ? std::optional<std::string>("C:\\Users\\Ann")
                                 : std::optional<std::string>();
  };
  EXPECT_EQ(ScreenshotFolder("~\\Shots", profile), fs::path(L"C:\\Users\\Ann\\Shots"));

  // The help names these folders, not the XDG ones.
  const std::string help = UsageText();
  for (const char* word : {"%APPDATA%\\Glimmerhunter\\settings.ini", "Saved Games\\Glimmerhunter",
                           "Pictures\\Glimmerhunter", "BLASTER", "GLIMMERHUNTER_POLL_RATE"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(help.find("XDG_"), std::string::npos);
}

} // namespace
} // namespace gh
