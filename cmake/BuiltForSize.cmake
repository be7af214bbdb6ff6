# Code that runs at start-up, at a game's end, on a window key or never in a usual session,
# and so costs memory (all of the program's code is resident) but no time that shows: built
# for size, as the program layer is; 134 kB less of the program resident in every session
# (docs/PERFORMANCE.md, "Host tuning"). The code that runs at every poll and every move keeps
# the build type's optimisation.
set_source_files_properties(
  host/SafeFiles.cpp host/HeldFiles.cpp replay/ReplayFile.cpp
  replay/GameFiles.cpp replay/GameRecorder.cpp replay/ReplayComparison.cpp replay/ReplayFolder.cpp
  replay/ScratchFolder.cpp replay/VerifyReplay.cpp
  host/sdl/DesktopWindow.cpp host/sdl/Diagnostics.cpp host/sdl/DiagnosticStreams.cpp
  host/sdl/gamepadwatch/GamepadWatch.cpp
  host/sdl/HelpPanel.cpp host/sdl/MessageLine.cpp host/sdl/Screenshot.cpp
  host/sdl/WindowPlacement.cpp
  host/sdl/WindowScreenshot.cpp
  PROPERTIES COMPILE_OPTIONS -Os)
