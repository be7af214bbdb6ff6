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
# The fuzz build: clang with libFuzzer and its sanitizer runtimes, installed by `make fuzz` only.
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_DIR := build-fuzz
FUZZ_TARGETS := Records SoundFiles BlasterSettings Pictures LineInput
FUZZ_SECONDS := 60
FUZZ_TIMEOUT := 10
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: run test build deps clean check-format install deb fuzz fuzz-build fuzz-deps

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

deps:
	$(call install_missing,$(PACKAGES))

fuzz-deps: deps
	$(call install_missing,$(FUZZ_PACKAGES))

# The fuzz targets (fuzz/), built with clang, libFuzzer and the sanitizers in their own
# directory, then each run for FUZZ_SECONDS on its corpus: the committed seeds and what
# earlier runs added (build-fuzz/corpus/<target>). A crash, a sanitizer report, a broken rule
# or an input slower than FUZZ_TIMEOUT seconds stops it; the input lands in
# build-fuzz/crashes/<target>/ and the run's output in build-fuzz/logs/<target>.log.
fuzz-build: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DGH_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: fuzz-build
	@for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$target $(FUZZ_DIR)/crashes/$$target $(FUZZ_DIR)/logs; \
	  log=$(FUZZ_DIR)/logs/$$target.log; \
	  if $(FUZZ_DIR)/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) \
	      -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/crashes/$$target/ \
	      $(FUZZ_DIR)/corpus/$$target fuzz/corpus/$$target >$$log 2>&1; then \
	    echo "fuzz_$$target: $$(grep -E '^stat::number_of_executed_units' $$log | cut -d: -f4 | tr -d ' ') inputs in $(FUZZ_SECONDS) s, no fault"; \
	  else \
	    tail -n 60 $$log; \
	    echo "fuzz_$$target found a fault: $$(ls $(FUZZ_DIR)/crashes/$$target)"; \
	    exit 1; \
	  fi; \
	done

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
	rm -rf build-asan $(FUZZ_DIR)
	if [ -d $(BUILD_DIR) ]; then \
	  find $(BUILD_DIR) -mindepth 1 -maxdepth 1 ! -name game -exec rm -rf {} +; \
	  [ ! -d $(BUILD_DIR)/game ] || find $(BUILD_DIR)/game -mindepth 1 -maxdepth 1 ! -name Score.Dat -exec rm -rf {} +; \
	fi

# Every C++ file of the tree as the project's .clang-format lays it out.
check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
