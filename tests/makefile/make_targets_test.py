#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Makefile's two commands: `make run` (and `make install`) install only what the program
needs, `make test` everything the suite needs. The targets run against stand-ins for dpkg-query
(nothing is installed), apt-get (which notes what it is asked for), sudo and cmake, in a build
folder of the test's own."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# What only the tests, the web page or the Windows program need: a player must not be made to
# install any of it.
NOT_FOR_PLAYING = ["chromium", "wine64", "emscripten", "g++-mingw-w64-x86-64-posix", "xvfb",
                   "libgtest-dev", "libbenchmark-dev", "lintian", "node-terser"]
# What `make test` must install on a fresh machine (.ci/run relies on it), by what needs it.
FOR_TESTING = {
    "cmake": "the build", "g++": "the build", "libsdl2-dev": "the program",
    "libpng-dev": "the program", "zlib1g-dev": "the replay files' checksums",
    "libx11-dev": "the window host",
    "libgtest-dev": "the tests", "libbenchmark-dev": "the benchmarks",
    "python3": "the layer and docs checks", "clang-format": "make check-format",
    "xvfb": "real windows", "xdotool": "real windows", "openbox": "real windows",
    "libxfixes-dev": "real windows", "chromium": "the browser test",
    "emscripten": "the web build", "node-terser": "the web build",
    "g++-mingw-w64-x86-64-posix": "the Windows build", "wine64": "the Windows tests",
    "lintian": "the package test", "debhelper": "the package test",
    "fusefat": "the USB stick's file systems", "exfat-fuse": "the USB stick's file systems",
}

STUBS = {
    # Nothing is installed.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "apt-get": '#!/bin/sh\necho "$*" >> "$STUB_LOG/apt-get"\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "cmake": '#!/bin/sh\necho "$*" >> "$STUB_LOG/cmake"\n',
}


class StubbedMake:
    """A scratch folder with the stand-ins first on PATH and a build folder whose program only
    notes where it was started."""

    def __init__(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.directory.name)
        stubs = self.root / "stubs"
        stubs.mkdir()
        for name, text in STUBS.items():
            (stubs / name).write_text(text)
            (stubs / name).chmod(0o755)
        self.log = self.root / "log"
        self.log.mkdir()
        self.build = self.root / "build"
        (self.build / "game").mkdir(parents=True)
        program = self.build / "glimmerhunter"
        program.write_text('#!/bin/sh\npwd > "$STUB_LOG/played"\n')
        program.chmod(0o755)
        self.environment = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}",
                                STUB_LOG=str(self.log))

    def make(self, *arguments):
        return subprocess.run(["make", "--no-print-directory", "-C", str(SOURCE),
                               f"BUILD_DIR={self.build}", *arguments],
                              env=self.environment, capture_output=True, text=True, check=False)

    def logged(self, name):
        path = self.log / name
        return path.read_text() if path.exists() else ""

    def installed(self):
        packages = set()
        for line in self.logged("apt-get").splitlines():
            words = line.split()
            if words[:1] == ["install"]:
                packages.update(word for word in words[1:] if not word.startswith("-"))
        return packages

    def __enter__(self):
        return self

    def __exit__(self, *unused):
        self.directory.cleanup()


class MakeTargetsTest(unittest.TestCase):
    def test_playing_and_installing_ask_only_for_what_the_program_needs(self):
        for target in ["run", "install"]:
            with self.subTest(target=target), StubbedMake() as make:
                result = make.make(target, "PREFIX=" + str(make.root / "prefix"))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                installed = make.installed()
                self.assertTrue({"cmake", "g++", "libsdl2-dev", "libpng-dev"} <= installed,
                                installed)
                self.assertEqual(sorted(installed & set(NOT_FOR_PLAYING)), [])
                # A fresh build folder is configured without the tests and benchmarks, whose
                # libraries were not installed.
                configure = make.logged("cmake").splitlines()[0]
                self.assertIn("-DGH_BUILD_TESTS=OFF", configure)
                self.assertIn("-DGH_BUILD_BENCH=OFF", configure)

    def test_run_plays_in_the_game_folder(self):
        with StubbedMake() as make:
            result = make.make("run")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(make.logged("played").strip(), str(make.build / "game"))
            self.assertIn("--target glimmerhunter game_data", make.logged("cmake"))

    def test_a_build_folder_made_by_make_test_keeps_its_tests(self):
        with StubbedMake() as make:
            (make.build / "CMakeCache.txt").write_text("GH_BUILD_TESTS:BOOL=ON\n")
            result = make.make("run")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertNotIn("GH_BUILD_TESTS", make.logged("cmake"))

    def test_the_test_command_installs_everything_the_suite_needs(self):
        with StubbedMake() as make:
            # Dry: the recipes are printed, the package lists in them expanded.
            result = make.make("-n", "test")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            asked = set()
            for packages in re.findall(r"for package in ([^;]*);", result.stdout):
                asked.update(packages.split())
            missing = {name: why for name, why in FOR_TESTING.items() if name not in asked}
            self.assertEqual(missing, {})


if __name__ == "__main__":
    unittest.main()
