#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The licence check on small trees of its own, then on the real one."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TREE = Path(__file__).resolve().parents[2]
CHECK = TREE / "tools/check_licences.py"

COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2026 The authors
License: Expat

Files: fonts/Font.cpp
       fonts/Other.cpp
Copyright: 2010 Someone
License: OFL-1.1

License: Expat
 Permission is hereby granted.
"""


def run_check(files):
    """The check's status and standard error on a git tree of the given files."""
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        (root / "debian").mkdir()
        (root / "debian/copyright").write_text(COPYRIGHT)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        subprocess.run(["git", "init", "-q", str(root)], check=True)
        subprocess.run(["git", "-C", str(root), "add", "."], check=True)
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True,
                              text=True)
        return done.returncode, done.stderr


class LicenceCheckTest(unittest.TestCase):
    def test_each_way_a_file_can_disagree_is_named(self):
        cases = [
            ("agreeing files", {"a.cpp": "// A.\n// SPDX-License-Identifier: MIT\n",
                                "fonts/Other.cpp": "// SPDX-License-Identifier: OFL-1.1\n",
                                "b.py": "#!/usr/bin/env python3\n# SPDX-License-Identifier: MIT\n"},
             0, None),
            ("no line", {"a.cpp": "// A.\nint a;\n"}, 1, "a.cpp: no SPDX-License-Identifier"),
            ("the wrong licence for its stanza",
             {"fonts/Font.cpp": "// SPDX-License-Identifier: MIT\n"}, 1,
             "fonts/Font.cpp: SPDX says MIT, debian/copyright says OFL-1.1"),
            ("two lines", {"a.h": "// SPDX-License-Identifier: MIT\n"
                                  "// SPDX-License-Identifier: MIT\n"}, 1, "a.h: 2 SPDX"),
            ("the marker inside other text is no licence line",
             {"a.js": "// A.\nconst s = 'SPDX-License-Identifier: MIT';\n"}, 1,
             "a.js: no SPDX-License-Identifier"),
        ]
        for name, files, status, says in cases:
            with self.subTest(name):
                got, errors = run_check(files)
                self.assertEqual(got, status, errors)
                if says:
                    self.assertIn(says, errors)

    def test_the_tree_agrees_with_its_debian_copyright(self):
        done = subprocess.run([sys.executable, str(CHECK), str(TREE)], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
