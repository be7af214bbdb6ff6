# The Windows program, cross-built with MinGW-w64 (`make windows`, cmake/MinGW-w64.cmake):
# glimmerhunter.exe with SDL2, libpng, zlib, libsamplerate and the C++ runtime linked in, its icon, version
# and manifest, the zip a player unpacks, and the tests that run under Wine.
#
# GH_MINGW_PREFIX holds the libraries tools/windows/mingw-libraries.sh built from Debian's
# sources; GH_NATIVE_BUILD the native build, whose generators made the game files, the icons
# and the window icon's source.
set(GH_MINGW_PREFIX "" CACHE PATH "The MinGW libraries built by tools/windows/mingw-libraries.sh")
set(GH_NATIVE_BUILD "" CACHE PATH "The native build folder, with its game folder and icons")
if(NOT IS_DIRECTORY "${GH_MINGW_PREFIX}" OR NOT IS_DIRECTORY "${GH_NATIVE_BUILD}/game")
  message(FATAL_ERROR "The Windows build needs GH_MINGW_PREFIX and GH_NATIVE_BUILD (make windows)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${GH_MINGW_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${GH_MINGW_PREFIX})

enable_language(RC)
find_package(SDL2 CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The names the layers link by, for the libraries as the Windows build has them.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)
add_library(PkgConfig::PNG INTERFACE IMPORTED)
target_link_libraries(PkgConfig::PNG INTERFACE PNG::PNG)
# The replay files' checksums are zlib's CRC-32.
target_link_libraries(gh_replay PRIVATE ZLIB::ZLIB)

# MinGW's time.h offers localtime_r only when asked; everything is linked in (the C++
# runtime and the POSIX threads too), so the program is one file.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)
add_link_options(-static)

# Of the export only the WAV file: the video formats need FFmpeg, which is the desktop's.
gh_layer(gh_export replay/export gh_replay)
# The program's HTTP client on the system's own, WinHTTP: the zip gains no library.
gh_layer(gh_http host/net gh_host_interface)
target_link_libraries(gh_http PRIVATE winhttp)
target_compile_definitions(gh_http PRIVATE GH_VERSION="${PROJECT_VERSION}")

gh_layer(gh_app app gh_replay gh_http Threads::Threads)
target_link_libraries(gh_app PUBLIC gh_export)
target_link_libraries(gh_app PRIVATE shell32 ole32)
# The supplied game files lie in data\ beside the program.
target_compile_definitions(gh_app PRIVATE GH_VERSION="${PROJECT_VERSION}" GH_DATA_FROM_BINARY="data")

gh_layer(gh_host_headless host/headless gh_host_interface)
gh_layer(gh_host_sdl host/sdl gh_host_interface)
# No X11 on Windows: SDL's plain path; the controller watch starts SDL's support at once;
# libpng is linked in.
target_sources(gh_host_sdl PRIVATE ${CMAKE_SOURCE_DIR}/host/sdl/x11/WithoutX11.cpp
                                   ${CMAKE_SOURCE_DIR}/host/sdl/gamepadwatch/GamepadWatch.cpp
                                   ${CMAKE_SOURCE_DIR}/host/sdl/png/PngLinked.cpp)
target_link_libraries(gh_host_sdl PRIVATE PkgConfig::SDL2 PkgConfig::PNG)

add_library(gh_window_icon STATIC ${GH_NATIVE_BUILD}/tools/WindowIcon.cpp)
target_include_directories(gh_window_icon PUBLIC ${CMAKE_SOURCE_DIR})

# The icon (the desktop build's, in its sizes up to 256), the version and the manifest.
set(windows_dir ${CMAKE_SOURCE_DIR}/packaging/windows)
set(GH_ICO ${CMAKE_BINARY_DIR}/glimmerhunter.ico)
set(icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND icon_pngs ${GH_NATIVE_BUILD}/icons/${size}x${size}/apps/glimmerhunter.png)
endforeach()
add_custom_command(OUTPUT ${GH_ICO}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/windows/make_ico.py ${GH_ICO} ${icon_pngs}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/windows/make_ico.py ${icon_pngs})
string(REPLACE "." "," GH_VERSION_COMMAS "${PROJECT_VERSION},0")
# The copyright as LICENSE states it, for the version resource and README.txt.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE GH_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT GH_COPYRIGHT)
  message(FATAL_ERROR "LICENSE states no copyright")
endif()
set(GH_VERSION_QUAD "${PROJECT_VERSION}.0")
set(GH_MANIFEST ${CMAKE_BINARY_DIR}/glimmerhunter.manifest)
configure_file(${windows_dir}/glimmerhunter.manifest ${GH_MANIFEST} @ONLY)
configure_file(${windows_dir}/glimmerhunter.rc.in ${CMAKE_BINARY_DIR}/glimmerhunter.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/glimmerhunter.rc PROPERTIES
  OBJECT_DEPENDS "${GH_ICO};${GH_MANIFEST}")

# A program of the Windows subsystem: started from the desktop, it opens no console. No time
# stamp in its header, so that two builds of one tree give the same bytes.
add_executable(glimmerhunter WIN32 app/Main.cpp ${CMAKE_BINARY_DIR}/glimmerhunter.rc)
target_link_libraries(glimmerhunter PRIVATE gh_app gh_host_sdl gh_window_icon)
target_link_options(glimmerhunter PRIVATE -Wl,--gc-sections -s -Wl,--no-insert-timestamp)

# The folder a player unpacks: the program, its supplied game files in data\, README.txt
# and LICENSES.txt; and the zip of it, its entries in a fixed order, each dated
# SOURCE_DATE_EPOCH or else the release's date in debian/changelog (tools/windows/make_zip.py).
set(GH_WINDOWS_PACKAGE Glimmerhunter-${PROJECT_VERSION}-windows-x64)
set(package_dir ${CMAKE_BINARY_DIR}/${GH_WINDOWS_PACKAGE})
configure_file(${windows_dir}/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
# The game's notice (the fonts' licences in it), then those of the libraries built in.
file(READ ${CMAKE_SOURCE_DIR}/debian/copyright text)
file(WRITE ${CMAKE_BINARY_DIR}/licenses.txt "Glimmerhunter ${PROJECT_VERSION}\n\n${text}\n")
foreach(notice ${GH_MINGW_PREFIX}/share/licenses/SDL2.txt
               ${GH_MINGW_PREFIX}/share/licenses/libpng.txt
               ${GH_MINGW_PREFIX}/share/licenses/zlib.txt
               ${GH_MINGW_PREFIX}/share/licenses/libsamplerate.txt
               ${GH_MINGW_PREFIX}/share/licenses/mingw-w64.txt)
  file(READ ${notice} text)
  file(APPEND ${CMAKE_BINARY_DIR}/licenses.txt
       "----------------------------------------------------------------------\n\n${text}\n")
endforeach()
configure_file(${CMAKE_BINARY_DIR}/licenses.txt ${CMAKE_BINARY_DIR}/LICENSES.txt NEWLINE_STYLE CRLF)
set(supplied ${CMAKE_SOURCE_DIR}/data/Speed.Dat ${CMAKE_SOURCE_DIR}/data/Score.Dat
             ${GH_NATIVE_BUILD}/game/Sprite00.Pic)
foreach(index 00 01 02 03 04 05)
  list(APPEND supplied ${GH_NATIVE_BUILD}/game/Sound${index}.Snd)
endforeach()
set(GH_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${GH_WINDOWS_PACKAGE}.zip)
add_custom_command(OUTPUT ${GH_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/data
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:glimmerhunter> ${CMAKE_BINARY_DIR}/README.txt
          ${CMAKE_BINARY_DIR}/LICENSES.txt ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${supplied} ${package_dir}/data
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/windows/make_zip.py ${GH_WINDOWS_ZIP}
          ${GH_WINDOWS_PACKAGE} ${CMAKE_SOURCE_DIR}/debian/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS glimmerhunter ${supplied} ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSES.txt
          ${CMAKE_SOURCE_DIR}/tools/windows/make_zip.py ${CMAKE_SOURCE_DIR}/debian/changelog)
add_custom_target(windows_zip ALL DEPENDS ${GH_WINDOWS_ZIP})

# The tests that run under Wine (tests/windows/CMakeLists.txt).
add_subdirectory(tests/windows)
