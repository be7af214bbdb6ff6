# Glimmerhunter: `make run` plays, `make test` runs every test. Each installs what it needs
# (Debian or Ubuntu packages, with sudo when not root) the first time: `make run` only what the
# program needs, and builds the program build/glimmerhunter and its game folder build/game;
# `make test` everything else too, and builds everything: tests, benchmarks, the web page and
# the Windows program.
# `make web` builds the web page into build-web/; `make serve` builds and starts the scoreboard,
# glimmerhunter-server, on 127.0.0.1 (a SQLite file in build/, the web page under /web/).
# `make windows` cross-builds the Windows program and its zip into build-windows/.

BUILD_DIR := build
BUILD_TYPE := RelWithDebInfo
# Warnings are errors under CI (which sets CI=true), plain warnings elsewhere.
WERROR := $(if $(CI),ON,OFF)
WEB_DIR := build-web
# The web page is built for size (-Oz): it is what the player downloads.
WEB_BUILD_TYPE := MinSizeRel
WINDOWS_DIR := build-windows
# The MinGW builds of SDL2, libpng, zlib, libsamplerate and GoogleTest, made once from
# Debian's sources.
WINDOWS_LIBRARIES := $(WINDOWS_DIR)/libraries
PORT := 8000
# The scoreboard's port and database for `make serve`.
SERVER_PORT := 8080
SERVER_DATABASE := $(BUILD_DIR)/glimmerhunter-scores.sqlite
# What the program needs to be built and played (make run, make install): the compiler, CMake
# and the libraries it links (SDL2, libpng, zlib, Xlib, libsamplerate, FFmpeg's and giflib
# for --export, libcurl for the scoreboard). docs/BUILDING.md gives each reason.
PLAY_PACKAGES := cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev libx11-dev \
  libsamplerate0-dev libavformat-dev libavcodec-dev libavutil-dev libgif-dev \
  libcurl4-openssl-dev
# What the tests, the benchmarks, the web page, the Windows program and the scoreboard need
# besides (make test).
TEST_PACKAGES := python3 clang-format libgtest-dev googletest libbenchmark-dev libswscale-dev \
  desktop-file-utils appstream man-db dpkg-dev debhelper lintian pulseaudio pulseaudio-utils \
  shared-mime-info xdg-utils libfile-mimeinfo-perl \
  xvfb xdotool openbox libxfixes-dev emscripten node-terser chromium \
  g++-mingw-w64-x86-64-posix wine64 fusefat exfat-fuse dosfstools exfatprogs \
  libmicrohttpd-dev nlohmann-json3-dev libsqlite3-dev libpq-dev postgresql libcivetweb-dev wrk \
  strace
# Node.js with npm, for the browser test: Debian's, unless a Node.js with npm is there.
NODE_PACKAGES := $(shell command -v npm >/dev/null 2>&1 || echo nodejs npm)
# Where make install puts the program (DESTDIR is honoured too).
PREFIX := /usr/local
# What an install or the Debian package needs built: the program, its files and the icons.
INSTALLED := glimmerhunter game_data icons packaging_files
JOBS := $(shell nproc 2>/dev/null || echo 2)
# The fuzz build: clang with libFuzzer and its sanitizer runtimes, installed by `make fuzz` only.
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_DIR := build-fuzz
FUZZ_SECONDS := 60
FUZZ_TIMEOUT := 10
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
# em++ finds its JavaScript tools (Debian's node modules) only through NODE_PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs
NATIVE_CONFIGURE := cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
  -DGH_WERROR=$(WERROR) -DGH_BUILD_TESTS=ON -DGH_BUILD_BENCH=ON \
  -DGH_WEB_BUILD_DIR=$(CURDIR)/$(WEB_DIR) -DGH_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_DIR)
# The program alone (make run, make install): a first configure leaves the tests and the
# benchmarks out, so that GoogleTest and Google Benchmark need not be there; a build folder
# that has them keeps them.
PLAY_CONFIGURE := cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DGH_WERROR=$(WERROR) \
  $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DGH_BUILD_TESTS=OFF -DGH_BUILD_BENCH=OFF)

.PHONY: media run program test build web serve serve-page bench bench-web bench-server web-test-deps play-deps deps clean \
  check-format install deb fuzz fuzz-build fuzz-deps windows
# The native and the web build share the native game folder; one thing at a time.
.NOTPARALLEL:

run: program
	cd $(BUILD_DIR)/game && ../glimmerhunter

# The program and its game folder, nothing else.
program: play-deps
	$(PLAY_CONFIGURE)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target glimmerhunter game_data

# The docs' animated picture of a game and the software centres' video of one, made from the
# golden whole game by --export: the same bytes on every build of the same libraries.
MEDIA_REPLAY := tests/data/replays/whole-game.ghreplay
EXPORT := $(BUILD_DIR)/glimmerhunter --game-dir $(BUILD_DIR)/game --export $(MEDIA_REPLAY)
media: program
	$(EXPORT) docs/in-play.gif --stop-at 12
	$(EXPORT) docs/screenshots/in-play.webm

# Tests never need a display or a sound card: SDL runs on its dummy drivers, the tests of
# real windows start an X server of their own (Xvfb), and the browser test runs Chromium
# headless. They run with HOME, the XDG folders and TMPDIR in a sandbox of known contents,
# which fails the run when any test wrote outside its own scratch folders (or into the
# build folders).
test: build web web-test-deps windows
	SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy tools/sandboxed_ctest.py $(BUILD_DIR) \
	  --watch $(WEB_DIR) --watch $(WINDOWS_DIR) -- --output-on-failure

build: deps
	$(NATIVE_CONFIGURE)
	cmake --build $(BUILD_DIR) -j$(JOBS)

# The page, its script, the WebAssembly module and the packed game files, in $(WEB_DIR)/.
# The generated game files come from the native build's game folder.
web: deps
	$(NATIVE_CONFIGURE)
	cmake --build $(BUILD_DIR) --target game_data icons -j$(JOBS)
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=$(WEB_BUILD_TYPE) \
	  -DGH_WERROR=$(WERROR) -DGH_GAME_FILES=$(CURDIR)/$(BUILD_DIR)/game
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR) -j$(JOBS)

# glimmerhunter.exe, its tests and the zip a player unpacks, cross-built with MinGW-w64 from
# the native build's generated files (game files, icons); the libraries are built once.
windows: deps
	$(NATIVE_CONFIGURE)
	cmake --build $(BUILD_DIR) --target game_data icons -j$(JOBS)
	JOBS=$(JOBS) tools/windows/mingw-libraries.sh $(WINDOWS_LIBRARIES)
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/MinGW-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DGH_WERROR=$(WERROR) \
	  -DGH_MINGW_PREFIX=$(abspath $(WINDOWS_LIBRARIES))/prefix -DGH_NATIVE_BUILD=$(CURDIR)/$(BUILD_DIR)
	cmake --build $(WINDOWS_DIR) -j$(JOBS)

# The scoreboard on SQLite with the web build (its Watch links play there), in the foreground.
serve: build web
	$(BUILD_DIR)/glimmerhunter-server --listen 127.0.0.1:$(SERVER_PORT) \
	  --database $(SERVER_DATABASE) --web $(WEB_DIR)

# The web page alone, as a plain static site.
serve-page: web
	node tools/serve_web.mjs $(WEB_DIR) $(PORT)

# The scoreboard's board reads beside its HTTP library's least server, on SQLite and
# PostgreSQL, and its verifications per core-second (bench/server/run_server_bench.py).
bench-server: build
	python3 bench/server/run_server_bench.py $(BUILD_DIR)

# Every benchmark of bench/ (but the idle one, which takes minutes: BENCH_ARGUMENTS=--idle
# adds it), with the figures written into docs/PERFORMANCE.md with the machine they came from.
BENCH_ARGUMENTS :=
bench: build
	bench/write_figures.py $(BUILD_DIR) docs/PERFORMANCE.md $(BENCH_ARGUMENTS)

# The web page's download size, start time and idle load beside a plain page's.
bench-web: web web-test-deps
	node bench/web/web_bench.mjs $(WEB_DIR)

# The browser test's npm packages, exactly as tests/web/package-lock.json pins them.
web-test-deps: tests/web/node_modules/.package-lock.json
tests/web/node_modules/.package-lock.json: tests/web/package-lock.json | deps
	cd tests/web && npm ci --no-audit --no-fund

# Installs only the packages that are missing; apt-get update runs once, before that.
define install_missing
	@missing=""; \
	for package in $(1); do \
	  dpkg-query -W -f='$${Status}' $$package 2>/dev/null | grep -q 'install ok installed' \
	    || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing build dependencies:$$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi
endef

play-deps:
	$(call install_missing,$(PLAY_PACKAGES))

deps:
	$(call install_missing,$(PLAY_PACKAGES) $(TEST_PACKAGES) $(NODE_PACKAGES))

fuzz-deps: deps
	$(call install_missing,$(FUZZ_PACKAGES))

# The fuzz targets (fuzz/), built with clang, libFuzzer and the sanitizers in their own
# directory, then each run for FUZZ_SECONDS on its corpus: the committed seeds and what
# earlier runs added (build-fuzz/corpus/<target>). A crash, a sanitizer report, a broken rule
# or an input slower than FUZZ_TIMEOUT seconds (a hang: the replays' target plays each replay
# it reads) stops it; the input lands in build-fuzz/crashes/<target>/ and the run's output in
# build-fuzz/logs/<target>.log. The replays are played with the native build's game folder.
# The folders are named whole: a replay is played in a scratch folder of its own, which is
# the current one while a hang is caught.
fuzz-build: fuzz-deps
	$(NATIVE_CONFIGURE)
	cmake --build $(BUILD_DIR) --target game_data -j$(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DGH_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DGH_GAME_FILES=$(CURDIR)/$(BUILD_DIR)/game
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target fuzz_all

fuzz: fuzz-build
	@for target in $$(cat $(FUZZ_DIR)/fuzz/targets.txt); do \
	  out=$(abspath $(FUZZ_DIR)); \
	  mkdir -p $$out/corpus/$$target $$out/crashes/$$target $$out/logs; \
	  log=$$out/logs/$$target.log; \
	  if $$out/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) \
	      -print_final_stats=1 -artifact_prefix=$$out/crashes/$$target/ \
	      $$out/corpus/$$target $(CURDIR)/fuzz/corpus/$$target >$$log 2>&1; then \
	    echo "fuzz_$$target: $$(grep -E '^stat::number_of_executed_units' $$log | cut -d: -f4 | tr -d ' ') inputs in $(FUZZ_SECONDS) s, no fault"; \
	  else \
	    tail -n 60 $$log; \
	    echo "fuzz_$$target found a fault: $$(ls $(FUZZ_DIR)/crashes/$$target)"; \
	    exit 1; \
	  fi; \
	done

install: play-deps
	$(PLAY_CONFIGURE)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target $(INSTALLED)
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages, built by dpkg-buildpackage from a clean copy of the tree in
# build/deb/ (the source package and the binary one, with Debian's build flags, the program
# and its files only, in parallel); the binary package is copied to
# build/glimmerhunter_<version>_<architecture>.deb.
deb: deps
	tools/build_deb.sh . $(BUILD_DIR)/deb -j$(JOBS)
	cp $(BUILD_DIR)/deb/glimmerhunter_*.deb $(BUILD_DIR)/

# Everything built goes, but the best score played in build/game stays.
clean:
	rm -rf build-asan $(WEB_DIR) $(FUZZ_DIR) $(WINDOWS_DIR)
	if [ -d $(BUILD_DIR) ]; then \
	  find $(BUILD_DIR) -mindepth 1 -maxdepth 1 ! -name game -exec rm -rf {} +; \
	  [ ! -d $(BUILD_DIR)/game ] || find $(BUILD_DIR)/game -mindepth 1 -maxdepth 1 ! -name Score.Dat -exec rm -rf {} +; \
	fi

# Every C++ file of the tree as the project's .clang-format lays it out.
check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
