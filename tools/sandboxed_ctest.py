#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs ctest with HOME, the XDG folders and TMPDIR in a sandbox of known contents, and fails
when a test left a trace outside its own scratch folders.

The sandbox is a tester's home as the tests could harm it: a screenshot of theirs in
Pictures/Glimmerhunter, their settings file, the installed program's best score, documents,
a desktop. After ctest, every file and folder of it must be as it was (the same kind, mode,
bytes, link and modification time; nothing added or removed), the temporary folder must be
empty again, and so must the runtime folder; the watched folders (the build folders, whose
game folder and Wine prefix all tests share) must be unchanged too, ctest's own Testing/
aside. Each difference is named, one a line.

Usage: sandboxed_ctest.py BUILD_DIR [--watch FOLDER]... [--ctest PROGRAM] [-- CTEST_ARGUMENT...]
The build folder is watched; --ctest runs another program in its place (for this script's
own test). Exits with ctest's status when that fails, else 1 when anything was written
outside, else 0. The sandbox (in $TMPDIR) is removed after a clean run and kept otherwise.
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile

# What the tests could harm in a home, by its path there.
HOME_FILES = {
    "Pictures/Glimmerhunter/glimmerhunter-0001.png": b"a screenshot of the tester's\n",
    "Documents/letter.txt": b"a document of the tester's\n",
    "Desktop/notes.txt": b"notes\n",
    ".config/user-dirs.dirs": b'XDG_PICTURES_DIR="$HOME/Pictures"\n'
                              b'XDG_DOCUMENTS_DIR="$HOME/Documents"\n'
                              b'XDG_DESKTOP_DIR="$HOME/Desktop"\n',
    ".config/glimmerhunter/settings.ini": b"volume = 30\n",
    ".local/share/glimmerhunter/Score.Dat": b'7,"Tester"\r\n',
}
HOME_FOLDERS = ["Downloads", "Music", "Videos", ".cache", ".local/state"]
# Inside the build folder: ctest's own records.
CTEST_OWN = {"Testing"}


def make_sandbox(root):
    home = root / "home"
    for name, data in HOME_FILES.items():
        (home / name).parent.mkdir(parents=True, exist_ok=True)
        (home / name).write_bytes(data)
    for name in HOME_FOLDERS:
        (home / name).mkdir(parents=True, exist_ok=True)
    # Open to every user, as /tmp is: some tests run programs as the user nobody.
    root.chmod(0o755)
    (root / "tmp").mkdir()
    (root / "tmp").chmod(0o1777)
    (root / "run").mkdir(mode=0o700)
    return {
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_STATE_HOME": str(home / ".local/state"),
        "XDG_RUNTIME_DIR": str(root / "run"),
        "TMPDIR": str(root / "tmp"),
    }


def snapshot(folder, skip=(), contents=False):
    """Each path under folder (but those in skip, relative to it): kind, mode, size, time,
    link target and, with contents, a digest of the bytes."""
    found = {}
    for parent, folders, files in os.walk(folder):
        if parent == str(folder):
            files = files + ["."]  # the folder itself
        here = pathlib.Path(parent)
        folders[:] = [f for f in folders if str((here / f).relative_to(folder)) not in skip]
        for name in folders + files:
            path = here / name
            info = path.lstat()
            entry = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_size,
                     info.st_mtime_ns)
            if stat.S_ISLNK(info.st_mode):
                entry += (os.readlink(path),)
            elif contents and stat.S_ISREG(info.st_mode):
                entry += (hashlib.sha256(path.read_bytes()).hexdigest(),)
            found[str(path.relative_to(folder))] = entry
    return found


def differences(label, before, after):
    """One line for each path added, removed or changed; a folder added or removed whole is
    one line, with the number of paths in it."""
    kinds = {}
    for path in before.keys() | after.keys():
        if path not in after:
            kinds[path] = "removed"
        elif path not in before:
            kinds[path] = "added  "
        elif before[path] != after[path]:
            kinds[path] = "changed"
    inside = {}  # the outermost folder added or removed whole, for each path in it
    for path, kind in kinds.items():
        outer = [str(p) for p in pathlib.PurePath(path).parents
                 if kind != "changed" and kinds.get(str(p)) == kind]
        if outer:
            inside[outer[-1]] = inside.get(outer[-1], 0) + 1
    lines = []
    for path in sorted(kinds):
        if path in inside:
            count = inside[path]
            lines.append(f"{kinds[path]} {label}/{path} (with {count} "
                         f"{'path' if count == 1 else 'paths'} in it)")
        elif not any(kinds.get(str(p)) == kinds[path] != "changed"
                     for p in pathlib.PurePath(path).parents):
            lines.append(f"{kinds[path]} {label}/{path}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", type=pathlib.Path)
    parser.add_argument("--watch", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--ctest", default="ctest")
    arguments = sys.argv[1:]
    split = arguments.index("--") if "--" in arguments else len(arguments)
    options = parser.parse_args(arguments[:split])
    options.ctest_arguments = arguments[split + 1:]
    build = options.build_dir.resolve()
    sandbox = pathlib.Path(tempfile.mkdtemp(prefix="gh-sandbox-"))
    variables = make_sandbox(sandbox)

    watched = {"home": (sandbox / "home", set(), True), "run": (sandbox / "run", set(), True),
               str(build): (build, CTEST_OWN, False)}
    for folder in options.watch:
        if folder.resolve().is_dir():
            watched[str(folder.resolve())] = (folder.resolve(), set(), False)
    # ctest's records folder, made first so that its first making is no change of the build's.
    (build / "Testing").mkdir(exist_ok=True)
    before = {label: snapshot(*where) for label, where in watched.items()}

    status = subprocess.run([options.ctest] + options.ctest_arguments, cwd=build,
                            env=dict(os.environ, **variables), check=False).returncode

    found = []
    for label, where in watched.items():
        found += differences(label, before[label], snapshot(*where))
    found += [f"left    tmp/{path}" for path in sorted(os.listdir(sandbox / "tmp"))]
    if found:
        print("The tests wrote outside their scratch folders (the sandbox, with HOME in home/, "
              f"is kept in {sandbox}):", file=sys.stderr)
        for line in found:
            print("  " + line, file=sys.stderr)
    else:
        shutil.rmtree(sandbox)
    return status if status != 0 else (1 if found else 0)


if __name__ == "__main__":
    sys.exit(main())
