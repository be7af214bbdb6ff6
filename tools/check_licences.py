#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds every source file's SPDX licence line to what debian/copyright says of it.

Each C++, JavaScript and Python file of the tree names its licence in one comment line
of its own, the SPDX licence identifier under its usual marker, after its opening comment. debian/copyright's `Files:` stanzas
(the last matching pattern wins, as the format says) give each file its licence under
Debian's name; the two must agree. Exits 1 naming every file that lacks the line, has it
twice or names another licence than debian/copyright.

Usage: check_licences.py [TREE]
"""

import fnmatch
import re
import subprocess
import sys
from pathlib import Path

SOURCE_PATTERNS = ["*.cpp", "*.h", "*.js", "*.mjs", "*.py"]
# debian/copyright's short names and SPDX's for the licences the tree uses.
DEBIAN_TO_SPDX = {
    "Expat": "MIT",
    "OFL-1.1": "OFL-1.1",
    "public-domain": "LicenseRef-public-domain",
}
# A comment line of its own; the marker named inside other text is no licence line.
SPDX_LINE = re.compile(r"^\s*(?://|#)\s*SPDX-License-Identifier:\s*(\S+)\s*$")


def copyright_stanzas(text):
    """The (patterns, licence) of each Files stanza, in the file's order."""
    stanzas = []
    for paragraph in re.split(r"\n\s*\n", text):
        files, licence, reading_files = [], None, False
        for line in paragraph.splitlines():
            if line.startswith("Files:"):
                files = line[len("Files:"):].split()
                reading_files = True
            elif reading_files and line.startswith((" ", "\t")):
                files += line.split()
            else:
                reading_files = False
                if line.startswith("License:"):
                    licence = line[len("License:"):].strip()
        if files and licence:
            stanzas.append((files, licence))
    return stanzas


def licence_of(path, stanzas):
    found = None
    for patterns, licence in stanzas:
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns):
            found = licence
    return found


def spdx_lines(text):
    return [m.group(1) for line in text.splitlines() for m in [SPDX_LINE.match(line)] if m]


def problems(tree):
    stanzas = copyright_stanzas((tree / "debian/copyright").read_text())
    listed = subprocess.run(["git", "-C", str(tree), "ls-files", *SOURCE_PATTERNS],
                            capture_output=True, text=True, check=True).stdout.split()
    found = []
    for path in sorted(listed):
        file = tree / path
        if not file.is_file():
            continue
        debian = licence_of(path, stanzas)
        wanted = DEBIAN_TO_SPDX.get(debian)
        named = spdx_lines(file.read_text(errors="replace"))
        if wanted is None:
            found.append(f"{path}: debian/copyright gives it {debian!r}, which has no SPDX name here")
        elif not named:
            found.append(f"{path}: no SPDX-License-Identifier line (debian/copyright: {debian})")
        elif len(named) > 1:
            found.append(f"{path}: {len(named)} SPDX-License-Identifier lines")
        elif named[0] != wanted:
            found.append(f"{path}: SPDX says {named[0]}, debian/copyright says {debian} ({wanted})")
    return found


def main():
    tree = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    found = problems(tree)
    for problem in found:
        print(f"licences: {problem}", file=sys.stderr)
    if found:
        return 1
    print("licences: every source file's SPDX line agrees with debian/copyright")
    return 0


if __name__ == "__main__":
    sys.exit(main())
