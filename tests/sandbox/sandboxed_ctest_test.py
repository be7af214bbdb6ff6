#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The sandbox make test runs ctest in (tools/sandboxed_ctest.py): a stand-in for ctest that
writes into the sandbox's home, its XDG folders, its temporary folder or the build folders is
caught and named, one that keeps to its own scratch folder passes, and ctest's status comes
through."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "tools" / "sandboxed_ctest.py"


class Run:
    """The sandboxed run of a shell script standing in for ctest, in a build folder of its own
    with a game folder and a watched folder beside it, everything in a temporary folder."""

    def __init__(self, script, arguments=()):
        self.directory = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.directory.name).resolve()
        self.temporary = root / "tmp"
        self.build = root / "build"
        self.watched = root / "build-windows"
        for folder in (self.temporary, self.build / "game", self.watched):
            folder.mkdir(parents=True)
        (self.build / "game" / "Score.Dat").write_bytes(b'0,""\r\n')
        stand_in = root / "ctest"
        stand_in.write_text("#!/bin/sh\nset -e\n" + script + "\n")
        stand_in.chmod(0o755)
        result = subprocess.run(
            [sys.executable, str(SCRIPT), str(self.build), "--watch", str(self.watched),
             "--ctest", str(stand_in), "--"] + list(arguments),
            capture_output=True, text=True, check=False,
            env=dict(os.environ, TMPDIR=str(self.temporary), WATCHED=str(self.watched)))
        self.status = result.returncode
        self.output = result.stdout
        self.reported = [line.strip() for line in result.stderr.splitlines()[1:]]
        self.sandboxes = list(self.temporary.glob("gh-sandbox-*"))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.directory.cleanup()


class SandboxTest(unittest.TestCase):
    def test_writes_outside_are_caught_and_named(self):
        cases = [
            ("the tester's screenshots removed", 'rm -r "${HOME:?}/Pictures/Glimmerhunter"',
             ["changed home/Pictures", "removed home/Pictures/Glimmerhunter (with 1 path in it)"]),
            ("the settings file written again, with the same bytes",
             'printf "volume = 30\\n" > "${XDG_CONFIG_HOME:?}/glimmerhunter/settings.ini"',
             ["changed home/.config/glimmerhunter/settings.ini"]),
            ("the installed program's best score",
             'echo 0 > "${XDG_DATA_HOME:?}/glimmerhunter/Score.Dat"',
             ["changed home/.local/share/glimmerhunter/Score.Dat"]),
            ("a window manager's log in the cache",
             'mkdir "${XDG_CACHE_HOME:?}/openbox" && : > "${XDG_CACHE_HOME:?}/openbox/openbox.log"',
             ["changed home/.cache", "added   home/.cache/openbox (with 1 path in it)"]),
            ("a file made in the home and removed again", ': > "${HOME:?}/.x" && rm "${HOME:?}/.x"',
             ["changed home/."]),
            ("a link where a folder was", 'rmdir "${HOME:?}/Music" && ln -s / "${HOME:?}/Music"',
             ["changed home/.", "changed home/Music"]),
            ("a file left in the temporary folder",
             'mktemp -d "${TMPDIR:?}/left-XXXXXX" >/dev/null',
             ["left    tmp/left-"]),
            ("the runtime folder", 'mkdir "${XDG_RUNTIME_DIR:?}/pulse"',
             ["changed run/.", "added   run/pulse"]),
            ("the shared game folder, from the build folder",
             'echo 9 > game/Score.Dat', ["changed {build}/game/Score.Dat"]),
            ("a Wine prefix in a watched folder",
             'mkdir -p "${WATCHED:?}/wine/drive_c/users" && : > "${WATCHED:?}/wine.log"',
             ["changed {watched}/.", "added   {watched}/wine (with 2 paths in it)",
              "added   {watched}/wine.log"]),
        ]
        for name, script, expected in cases:
            with self.subTest(name), Run(script) as run:
                self.assertEqual(run.status, 1, run.output)
                wanted = [line.format(build=run.build, watched=run.watched) for line in expected]
                reported = [line[:len("left    tmp/left-")] if line.startswith("left") else line
                            for line in run.reported]
                self.assertEqual(reported, wanted)
                self.assertEqual(len(run.sandboxes), 1, "kept for a look")

    def test_the_tests_own_scratch_folders_and_ctests_records_pass(self):
        script = ('folder=$(mktemp -d) && echo x > "$folder/file" && rm -r "$folder"\n'
                  'mkdir -p Testing/Temporary && echo log > Testing/Temporary/LastTest.log\n'
                  'cat "${HOME:?}/Pictures/Glimmerhunter/glimmerhunter-0001.png" >/dev/null\n'
                  'for name in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME '
                  'XDG_RUNTIME_DIR TMPDIR; do eval echo "$name=\\$$name"; done\n'
                  'echo "arguments: $*"')
        with Run(script, ["--output-on-failure", "-R", "^Windows"]) as run:
            self.assertEqual((run.status, run.reported), (0, []), run.output)
            self.assertEqual(run.sandboxes, [], "removed after a clean run")
            lines = run.output.splitlines()
            self.assertEqual(lines[-1], "arguments: --output-on-failure -R ^Windows")
            sandbox = str(run.temporary / "gh-sandbox-")
            for line in lines[:-1]:
                self.assertTrue(line.split("=", 1)[1].startswith(sandbox), line)

    def test_a_failing_ctest_keeps_its_status_with_or_without_writes(self):
        for script, status in [("exit 8", 8), ('touch "${HOME:?}/.x"; exit 8', 8)]:
            with self.subTest(script), Run(script) as run:
                self.assertEqual(run.status, status)


if __name__ == "__main__":
    unittest.main()
