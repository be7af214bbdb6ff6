# Glimmerhunter: `make run` plays, `make test` runs every test. Both install what the build
# needs (Debian or Ubuntu packages, with sudo when not root) the first time, then build
# everything: the program build/glimmerhunter, its game folder build/game, tests and benchmarks.

BUILD_DIR := build
BUILD_TYPE := RelWithDebInfo
# Warnings are errors under CI (which sets CI=true), plain warnings elsewhere.
WERROR := $(if $(CI),ON,OFF)
PACKAGES := cmake g++ make pkg-config python3 clang-format libsdl2-dev libgtest-dev googletest \
  libbenchmark-dev libinih-dev libpng-dev desktop-file-utils appstream man-db dpkg-dev lintian \
  xvfb xdotool openbox libx11-dev
# Where make install puts the program (DESTDIR is honoured too).
PREFIX := /usr/local
# What an install or the Debian package needs built: the program, its files and the icons.
INSTALLED := glimmerhunter game_data icons packaging_files
JOBS := $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: run test build deps clean check-format install deb

run: build
	cd $(BUILD_DIR)/game && ../glimmerhunter

# Tests never need a display or a sound card: SDL runs on its dummy drivers, and the tests
# of real windows start an X server of their own (Xvfb).
test: build
	cd $(BUILD_DIR) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DGH_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j$(JOBS)

# Installs only the packages that are missing; apt-get update runs once, before that.
deps:
	@missing=""; \
	for package in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$package 2>/dev/null | grep -q 'install ok installed' \
	    || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing build dependencies:$$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi

install: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DGH_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target $(INSTALLED)
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, build/glimmerhunter_<version>_<architecture>.deb.
deb: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DGH_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target $(INSTALLED)
	cd $(BUILD_DIR) && cpack -G DEB

# Everything built goes, but the best score played in build/game stays.
clean:
	rm -rf build-asan
	if [ -d $(BUILD_DIR) ]; then \
	  find $(BUILD_DIR) -mindepth 1 -maxdepth 1 ! -name game -exec rm -rf {} +; \
	  [ ! -d $(BUILD_DIR)/game ] || find $(BUILD_DIR)/game -mindepth 1 -maxdepth 1 ! -name Score.Dat -exec rm -rf {} +; \
	fi

# Every C++ file of the tree as the project's .clang-format lays it out.
check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
