# The web page (glimmerhunter_web, declared with the layers), for an Emscripten build:
# index.html, index.<digest>.js, .wasm and .data (the packed game files), with the web app
# manifest, its icons and the service worker (sw.js) in the build folder, ready for any
# static web server.
#
# The game files that tools/ generates come from a native build's game folder, since
# the generators run on the build machine; the data files come from data/.
set(GH_GAME_FILES "" CACHE PATH "A native build's game folder, with the generated files")
if(NOT EXISTS "${GH_GAME_FILES}/Sprite00.Pic")
  message(FATAL_ERROR "GH_GAME_FILES must name a native build's game folder "
                      "(build it first: cmake --build build --target game_data)")
endif()

set(page_files_dir ${CMAKE_BINARY_DIR}/page-files)
set(page_files)
foreach(file Sprite00.Pic Sound00.Snd Sound01.Snd Sound02.Snd Sound03.Snd Sound04.Snd
             Sound05.Snd)
  list(APPEND page_files ${page_files_dir}/${file})
  add_custom_command(OUTPUT ${page_files_dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${GH_GAME_FILES}/${file} ${page_files_dir}/${file}
    DEPENDS ${GH_GAME_FILES}/${file})
endforeach()
# The supplied best score, not a player's: the page keeps its own in the browser.
foreach(file Speed.Dat Score.Dat)
  list(APPEND page_files ${page_files_dir}/${file})
  add_custom_command(OUTPUT ${page_files_dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/${file} ${page_files_dir}/${file}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/${file})
endforeach()

# Beside the page: the manifest and the desktop's icon, from the native build's icons.
set(GH_ICONS "${GH_GAME_FILES}/../icons" CACHE PATH "A native build's icons folder")
set(web_host_dir ${CMAKE_SOURCE_DIR}/host/web)
set(page_extras ${CMAKE_BINARY_DIR}/manifest.webmanifest ${CMAKE_BINARY_DIR}/audio-worklet.js)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/manifest.webmanifest
  COMMAND ${CMAKE_COMMAND} -E copy ${web_host_dir}/manifest.webmanifest ${CMAKE_BINARY_DIR}
  DEPENDS ${web_host_dir}/manifest.webmanifest)
# The sound's worklet, a file of its own (a strict security policy allows no other kind).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/audio-worklet.js
  COMMAND ${CMAKE_COMMAND} -E copy ${web_host_dir}/AudioWorklet.js ${CMAKE_BINARY_DIR}/audio-worklet.js
  DEPENDS ${web_host_dir}/AudioWorklet.js)
foreach(size 32 256)
  set(icon ${GH_ICONS}/${size}x${size}/apps/glimmerhunter.png)
  if(NOT EXISTS ${icon})
    message(FATAL_ERROR "${icon} is missing (build it first: cmake --build build --target icons)")
  endif()
  list(APPEND page_extras ${CMAKE_BINARY_DIR}/icon-${size}.png)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icon-${size}.png
    COMMAND ${CMAKE_COMMAND} -E copy ${icon} ${CMAKE_BINARY_DIR}/icon-${size}.png
    DEPENDS ${icon})
endforeach()
add_custom_target(page_files DEPENDS ${page_files} ${page_extras})

# The web host's page side: its JavaScript and the page around the canvas, which loads it.
set(web_host_scripts ${web_host_dir}/WebHost.js ${web_host_dir}/WebAudio.js
                     ${web_host_dir}/WebStorage.js)
add_dependencies(glimmerhunter_web page_files)
foreach(script ${web_host_scripts})
  target_link_options(glimmerhunter_web PRIVATE "SHELL:--js-library ${script}")
endforeach()
# The program's waits give the page its turn: its timed waits, and the wait for the player's
# gesture. Every function that may be on the stack in a wait is built to be set aside and
# resumed; the link takes every one that calls through a function pointer (operator new, a
# C++ exception's landing pad) to be one. These never wait: the library's allocation,
# strings, containers, file system and formatting, the emulated PC's devices and files, the
# language run-time's files, numbers as text and errors, the replay files and their digests,
# and the web host's calls that return at once. Leaving them out makes the module a third
# smaller and each wait cheaper.
set(never_wait
  "operator new*" "std::terminate*" "__cxa_*" "__cxxabiv1::*" "std::__2::basic_string*"
  "std::__2::__fs::*" "std::__2::deque*" "std::__2::__tree*" "std::__2::__split_buffer*"
  "std::__2::allocator*" "std::__2::__shared*" "std::__2::error_code*"
  "std::__2::*error_category*" "std::__2::__throw_*" printf_core snprintf fmt_fp pop_arg out pad
  fwrite __fwritex fclose fflush fsync __shgetc scanexp
  "gh::PortBus::*" "gh::Vga::*" "gh::PhysicalMemory::*" "gh::DmaController::*"
  "gh::SoundBlaster::*" "gh::Keyboard::*" "gh::AudioOutput::*" "gh::DosFiles::*"
  "gh::WatchedDosFiles::*" "gh::FileChannels::*" "gh::FileReplacement::*" "gh::ReadFileSafely*"
  "gh::WriteFileSafely*" "gh::DecodeReplay*" "gh::WriteReplayFile*" "gh::DescribeComparison*"
  "std::__2::vector*"
  # Numbers and records as text, and the run-time's errors.
  "gh::ScanNumber*" "gh::ToDouble*" "gh::FloatFromText*" "gh::IntegerFromText*"
  "gh::ReadRecord*" "gh::WriteRecord*" "gh::MessageFor*" "gh::RuntimeError::*"
  "gh::ParseBlasterSettings*" "gh::RoundPosition*" "gh::AddLong*"
  "gh::SoundBlasterLocation::*" "std::__2::chrono::*" "std::__2::system_error*" vsnprintf
  # The host's variables, and what the web host does without a wait.
  "gh::Machine::Environment*" "gh::MachineOptions::FromEnvironment*"
  "gh::ReplayHost::Environment*" "gh::RecordingHost::Environment*" "gh::WebHost::Environment*"
  "gh::WebHost::Present*" "gh::WebHost::PumpEvents*" "gh::WebHost::LocalTime*")
# The replay file's reading and writing, the replays' files and digests, and the host's safe
# files; of these files' own functions in an anonymous namespace, each by its name.
list(APPEND never_wait
  "gh::DigestBytes*" "gh::DigestMix*" "gh::DigestSuppliedFiles*" "gh::DigestWrittenFiles*"
  "gh::OutputTracker::*" "gh::ReadReplayFile*" "gh::ReplayFileName*" "gh::LocalDateTime*"
  "gh::Replay::operator=*" "gh::ReplayInputs::*" "gh::CreateTemporaryFor*" "gh::FolderOf*"
  "gh::FollowLinks*" "gh::ForgetTemporary*" "gh::PutInPlace*" "gh::RemoveLeftovers*"
  "gh::ReplayResult::*" "gh::TakeStartFiles*" "gh::LocateGameFile*" "gh::GameFileContents*"
  "gh::ReadRegularFile*" "gh::ReadReplayBytes*" "gh::ResultNow*" "gh::NameInScoreRecord*"
  "gh::ScratchFolder::*")
foreach(name Decode Reader:: Section NextPoll ReadChecks ReadEnvironment
             ReadEvents ReadFiles ReadHead ReadResult ReadSkips ReadStart ReadSupplied
             ReadHalfByteChecks WriteWhole FillScratchFolder StepPastSeparator CannotWrite Joined
             PosixFileCalls:: RoundToSevenDigits BorderLine)
  list(APPEND never_wait "gh::*anonymous*::${name}*")
endforeach()
list(JOIN never_wait "\n" never_wait_lines)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/never-wait.txt CONTENT "${never_wait_lines}\n")
target_link_options(glimmerhunter_web PRIVATE
  "SHELL:--shell-file ${web_host_dir}/shell.html"
  -sASYNCIFY "-sASYNCIFY_IMPORTS=['gh_web_wait_for_player','gh_web_wait']"
  -sASYNCIFY_REMOVE=@${CMAKE_BINARY_DIR}/never-wait.txt
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH -sMALLOC=emmalloc -sMINIFY_HTML=0
  "SHELL:--preload-file ${page_files_dir}@/game")
# The script made smaller (terser, from Debian's node-terser), then the page finished
# (tools/finish_page.js): the files named by their digests, the page's security policy, and the
# service worker with the files it keeps, stamped with their version.
find_program(GH_NODE NAMES node nodejs REQUIRED)
add_custom_command(TARGET glimmerhunter_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${GH_NODE}
          ${CMAKE_SOURCE_DIR}/tools/minify_script.js ${CMAKE_BINARY_DIR}/index.js
  COMMAND ${GH_NODE} ${CMAKE_SOURCE_DIR}/tools/finish_page.js ${CMAKE_BINARY_DIR}
          ${web_host_dir}/ServiceWorker.js)
string(REPLACE ";" "\;" page_link_depends
       "${page_files};${page_extras};${web_host_scripts};${CMAKE_BINARY_DIR}/never-wait.txt;${web_host_dir}/shell.html;${web_host_dir}/ServiceWorker.js;${CMAKE_SOURCE_DIR}/tools/minify_script.js;${CMAKE_SOURCE_DIR}/tools/finish_page.js")
set_target_properties(glimmerhunter_web PROPERTIES
  OUTPUT_NAME index SUFFIX .html
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS "${page_link_depends}")
