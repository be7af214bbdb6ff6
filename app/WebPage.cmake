# The web page (glimmerhunter_web, declared with the layers), for an Emscripten build:
# index.html, index.js, index.wasm and index.data (the packed game files) in the build
# folder, ready for any static web server.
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
add_custom_target(page_files DEPENDS ${page_files})

# The web host's page side: its JavaScript (WebHost.js) and the page around the canvas.
set(web_host_dir ${CMAKE_SOURCE_DIR}/host/web)
add_dependencies(glimmerhunter_web page_files)
target_link_options(glimmerhunter_web PRIVATE
  "SHELL:--js-library ${web_host_dir}/WebHost.js"
  "SHELL:--shell-file ${web_host_dir}/shell.html"
  # The program's waits give the page its turn: emscripten_sleep, and the wait for the
  # player's gesture.
  -sASYNCIFY "-sASYNCIFY_IMPORTS=['gh_web_wait_for_player']"
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH -sMINIFY_HTML=0
  "SHELL:--preload-file ${page_files_dir}@/game")
string(REPLACE ";" "\;" page_link_depends
       "${page_files};${web_host_dir}/WebHost.js;${web_host_dir}/shell.html")
set_target_properties(glimmerhunter_web PROPERTIES
  OUTPUT_NAME index SUFFIX .html
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS "${page_link_depends}")
