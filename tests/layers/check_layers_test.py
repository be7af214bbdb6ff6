#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The layer check: passes on the project's tree, and names file and line of an include that
goes up a layer, or of a name used through another header, in a small tree of its own."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "tools" / "check_layers.py"

FIXTURE_CMAKE = """
add_library(gh_host_interface INTERFACE)
gh_layer(gh_platform platform gh_host_interface)
gh_layer(gh_console console gh_platform)  # console sits on the platform
gh_layer(gh_game game gh_console)
gh_layer(gh_host_sdl host/sdl gh_host_interface)
target_link_libraries(gh_host_sdl PRIVATE PkgConfig::SDL2)
add_executable(glimmerhunter app/Main.cpp)
target_link_libraries(glimmerhunter PRIVATE gh_game gh_host_sdl)
"""


def run_check(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True,
                          text=True, check=False)


class FixtureTree:
    def __init__(self, files):
        self.directory = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.directory.name)
        (self.root / "CMakeLists.txt").write_text(FIXTURE_CMAKE)
        for name, text in files.items():
            path = self.root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def __enter__(self):
        return self.root

    def __exit__(self, *unused):
        self.directory.cleanup()


GOOD = {
    "host/Host.h": "#pragma once\n",
    "platform/Machine.h": '#pragma once\n#include "host/Host.h"\nclass Machine {\n};\n',
    "console/Console.h": '#pragma once\n#include <string>\n#include "platform/Machine.h"\n',
    "game/Game.h": '#pragma once\n#include "console/Console.h"\n#include "host/Host.h"\n',
    "host/sdl/SdlHost.cpp": '#include "host/Host.h"\n#include <SDL.h>\n',
    "app/Main.cpp": '#include "game/Game.h"\n#include "host/sdl/SdlHost.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_the_project_tree_keeps_its_layers(self):
        result = run_check(SOURCE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_tree_that_keeps_its_layers_passes(self):
        with FixtureTree(GOOD) as root:
            result = run_check(root)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_includes_that_reach_too_far_are_named_by_file_and_line(self):
        cases = [
            # (file, its text, the line the check must name)
            ("console/Console.h", '#pragma once\n\n#include "game/Game.h"\n',
             "console/Console.h:3: includes game/Game.h of gh_game, which gh_console does not link"),
            ("platform/Machine.cpp", '#include "console/Console.h"\n',
             "platform/Machine.cpp:1: includes console/Console.h of gh_console"),
            ("host/sdl/SdlHost.cpp", '#include "platform/Machine.h"\n',
             "host/sdl/SdlHost.cpp:1: includes platform/Machine.h of gh_platform"),
            ("game/Game.cpp", '#include "host/sdl/SdlHost.h"\n',
             "game/Game.cpp:1: includes host/sdl/SdlHost.h of gh_host_sdl"),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name):
                with FixtureTree({**GOOD, name: text}) as root:
                    result = run_check(root)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(expected, result.stdout)


    def test_a_name_reached_only_through_another_header_is_named_by_file_and_line(self):
        uses_machine = ('#include "console/Console.h"\n\n'
                        'int Speed(Machine& machine) { return 1; } // Machine in a comment\n')
        with FixtureTree({**GOOD, "game/Game.cpp": uses_machine}) as root:
            result = run_check(root)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("game/Game.cpp:3: uses Machine of platform/Machine.h without including "
                          "it", result.stdout)

    def test_a_name_declared_ahead_or_included_itself_passes(self):
        cases = {
            "declared ahead": 'class Machine;\nint Speed(Machine& machine);\n',
            "included": '#include "platform/Machine.h"\nint Speed(Machine& machine);\n',
            "only in a comment or a string": '// a Machine\nconst char* kName = "Machine";\n',
        }
        for what, text in cases.items():
            with self.subTest(what):
                with FixtureTree({**GOOD, "game/Game.cpp": '#include "console/Console.h"\n' + text}) as root:
                    result = run_check(root)
                    self.assertEqual(result.returncode, 0, result.stdout)

    def test_the_architectures_picture_and_the_build_say_one_order(self):
        def picture(*folders):
            lines = "\n             |\n".join(f"  {folder}/      what it holds" for folder in folders)
            return f"# Architecture\n\n## The layers\n\n```\n{lines}\n```\n"
        built = "gh_game (game/) is declared on console/ but does not link gh_console"
        cases = [
            # (what, the picture top down, the fixture's CMake text changed, what the check says)
            ("the same order", picture("game", "console", "platform", "host"), None, None),
            ("two layers swapped", picture("console", "game", "platform", "host"), None,
             "docs/ARCHITECTURE.md: its layers, lowest first, are host, platform, game, console; "
             "the build's are host, platform, console, game"),
            ("a layer missing", picture("game", "platform", "host"), None,
             "its layers, lowest first, are host, platform, game;"),
            ("a layer on a lower one than declared", picture("game", "console", "platform", "host"),
             ("gh_layer(gh_game game gh_console)", "gh_layer(gh_game game gh_platform)"), built),
        ]
        for what, text, cmake, expected in cases:
            with self.subTest(what):
                with FixtureTree({**GOOD, "docs/ARCHITECTURE.md": text}) as root:
                    if cmake:
                        build = root / "CMakeLists.txt"
                        build.write_text(build.read_text().replace(*cmake))
                    result = run_check(root)
                    if expected is None:
                        self.assertEqual(result.returncode, 0, result.stdout)
                    else:
                        self.assertEqual(result.returncode, 1, result.stdout)
                        self.assertIn(expected, result.stdout)

    def test_the_server_is_linked_by_its_own_program_only(self):
        server = ("gh_layer(gh_server server gh_console)\n"
                  "add_executable(glimmerhunter-server server/Main.cpp)\n"
                  "target_link_libraries(glimmerhunter-server PRIVATE gh_server)\n")
        cases = {
            "its own program": ("", 0),
            "the game program": ("target_link_libraries(glimmerhunter PRIVATE gh_server)\n", 1),
            "a layer below, through a link": ("target_link_libraries(gh_host_sdl PRIVATE gh_server)\n", 1),
        }
        # Beside the top layer (game, here), on the one it stands on.
        off_its_layer = "gh_server (server/) stands beside game/ but does not link gh_console"
        for what, (link, status) in cases.items():
            with self.subTest(what):
                with FixtureTree(GOOD) as root:
                    cmake = root / "CMakeLists.txt"
                    cmake.write_text(cmake.read_text() + server + link)
                    (root / "server").mkdir()
                    (root / "server/Main.cpp").write_text('#include "console/Console.h"\n')
                    result = run_check(root)
                    self.assertEqual(result.returncode, status, result.stdout)
                    if status:
                        self.assertIn("links gh_server, which only glimmerhunter-server", result.stdout)
                    self.assertNotIn(off_its_layer, result.stdout)
        with FixtureTree(GOOD) as root:
            cmake = root / "CMakeLists.txt"
            cmake.write_text(cmake.read_text() + server.replace("gh_console", "gh_platform"))
            (root / "server").mkdir()
            result = run_check(root)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn(off_its_layer, result.stdout)


if __name__ == "__main__":
    unittest.main()
