#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README and the docs name only what is there: every path of the tree or the build in a
code span or a link exists, every anchor of a link is a heading, every `make X` is a target of
the Makefile, every option of the program or of a script of the tree is in its --help, every
ctest selection picks a test; and the README stays a signpost that shows how to play on its
first screen.

Where the build lives comes from the environment (tests/CMakeLists.txt sets it): GH_BUILD_DIR,
GH_WEB_BUILD_DIR, GH_WINDOWS_BUILD_DIR, GH_BENCH_BUILT (ON or OFF), GH_EXECUTABLE. Paths of a
build that this one did not make (no web or Windows build yet, no benchmarks) are said and
left unchecked."""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("GH_BUILD_DIR", SOURCE / "build"))
WEB_BUILD = pathlib.Path(os.environ.get("GH_WEB_BUILD_DIR", SOURCE / "build-web"))
WINDOWS_BUILD = pathlib.Path(os.environ.get("GH_WINDOWS_BUILD_DIR", SOURCE / "build-windows"))
BENCH_BUILT = os.environ.get("GH_BENCH_BUILT", "ON").upper() in ("ON", "1", "TRUE", "YES")
PROGRAM = pathlib.Path(os.environ.get("GH_EXECUTABLE", BUILD / "glimmerhunter"))

README_LINES = 150
# The README's first screen shows how to play; its second how to test.
FIRST_SCREEN = 40
SECOND_SCREEN = 80

# Paths that a command other than the build makes, with that command.
MADE_BY = [
    (r"build/deb(/|$)", "make deb"),
    (r"build/glimmerhunter_[^/]*\.deb$", "make deb"),
    (r"build-fuzz(/|$)", "make fuzz"),
    (r"build-asan(/|$)", ".ci/run"),
    (r"build/game/replays(/|$)", "make run"),
    (r"tests/web/node_modules(/|$)", "make web-test-deps"),
    # make windows builds them once; WINDOWS_LIBRARIES=... may keep them elsewhere.
    (r"build-windows/libraries(/|$)", "tools/windows/mingw-libraries.sh"),
]
PROGRAM_NAMES = {"glimmerhunter", "glimmerhunter.exe"}
# The scoreboard's program: its own options, and those its document names alone.
SERVER = BUILD / "glimmerhunter-server"
SERVER_DOCUMENT = "SERVER.md"
BUILD_ROOTS = {"build", "build-web", "build-windows", "build-fuzz", "build-asan"}


def documents(root):
    names = [root / "README.md", root / "CONTRIBUTING.md"]
    names += sorted((root / "docs").glob("*.md"))
    return [name for name in names if name.exists()]


class Span:
    """One code span or one line of a code block: the words of a command, or a path."""

    def __init__(self, document, line, text):
        self.document = document
        self.line = line
        self.text = " ".join(text.split())
        self.words = [word.strip("'\"") for word in self.text.split()]

    def where(self):
        return f"{self.document.name}:{self.line}: `{self.text}`"


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def spans_and_links(document):
    """The code spans and code block lines of a Markdown file, and its links' targets."""
    text = document.read_text(encoding="utf-8")
    spans, links = [], []
    prose = []
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            prose.append("")
            continue
        if fenced:
            command = re.sub(r"\s+#.*$", "", line)
            if command.strip():
                spans.append(Span(document, number, command))
            prose.append("")
        else:
            prose.append(line)
    body = "\n".join(prose)
    for match in re.finditer(r"(`+)(.+?)\1", body, re.S):
        spans.append(Span(document, line_of(body, match.start()), match.group(2)))
    without_code = re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), body, flags=re.S)
    for match in re.finditer(r"!?\[[^\]]*\]\(([^)\s]+)\)", without_code):
        links.append((line_of(without_code, match.start()), match.group(1)))
    return spans, links


def slug(heading):
    """The anchor a Markdown heading gets: lower case, punctuation dropped, blanks as dashes."""
    heading = re.sub(r"[`*_]", "", heading.strip().lower())
    heading = re.sub(r"[^\w\- ]", "", heading)
    return heading.replace(" ", "-")


def anchors(document):
    text = document.read_text(encoding="utf-8")
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return {slug(match.group(1)) for match in re.finditer(r"^#+\s+(.*)$", text, re.M)}


def path_words(span, roots):
    """The words of a span that name a path of the tree or of a build."""
    for word in span.words:
        if "=" in word and not word.startswith("-"):
            word = word.split("=", 1)[1]  # VARIABLE=path
        for prefix in ("$PWD/", "./"):
            if word.startswith(prefix):
                word = word[len(prefix):]
        word = word.rstrip(",.;:)")
        if "/" not in word or "://" in word or word[0] in "/~$%-<":
            continue
        if word.split("/", 1)[0] in roots:
            yield word


def pattern(path):
    """A path with placeholders (<area>, *, …) as a glob and as a regular expression in which
    each placeholder stands for the same name wherever it comes back."""
    glob, regex, seen = "", "", set()
    for piece in re.split(r"(<[^>]+>|\*|…)", path.rstrip("/")):
        if piece.startswith("<"):
            name = re.sub(r"\W", "_", piece[1:-1])
            glob += "*"
            regex += f"(?P={name})" if name in seen else f"(?P<{name}>[^/]+)"
            seen.add(name)
        elif piece in ("*", "…"):
            glob += "*"
            regex += "[^/]*"
        else:
            glob += piece
            regex += re.escape(piece)
    return glob, regex


def exists(base, path):
    glob, regex = pattern(path)
    if glob == "":
        return base.exists()
    for match in base.glob(glob):
        if re.fullmatch(regex, match.relative_to(base).as_posix()):
            return True
    return False


class Tree:
    """Where a path of the docs is looked for: the source tree and the builds."""

    def __init__(self, source, build, web, windows, bench_built):
        self.source = source
        self.bases = {"build": build, "build-web": web, "build-windows": windows}
        self.bench_built = bench_built
        self.roots = {entry.name for entry in source.iterdir() if entry.name != ".git"}
        self.roots |= BUILD_ROOTS

    def check(self, path):
        """None when the path is there, else why it is not; a path of a build that was not
        made returns "unchecked: ..." instead."""
        for made_by, command in MADE_BY:
            if re.match(made_by, path):
                return None if command_exists(command) else f"made by `{command}`, which is gone"
        root, _, rest = path.partition("/")
        if root in self.bases:
            base = self.bases[root]
            if root == "build" and rest.startswith("bench/") and not self.bench_built:
                return "unchecked: this build has no benchmarks"
            if not base.is_dir():
                return f"unchecked: there is no {root} here ({base})"
            return None if exists(base, rest) else f"not in the build ({base})"
        return None if exists(self.source, path) else "not in the tree"


def make_targets(words):
    """The targets of a `make ...` command (after any VARIABLE=value before make)."""
    while words and re.fullmatch(r"[A-Z_]+=\S*", words[0]):
        words = words[1:]
    if not words or words[0] != "make":
        return []
    return [word for word in words[1:] if not word.startswith("-") and "=" not in word]


def has_make_target(target):
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run(["make", "-n", "-C", str(SOURCE), f"BUILD_DIR={scratch}/build",
                                 target], capture_output=True, text=True, check=False)
    return "No rule to make target" not in result.stderr


def command_exists(command):
    if command.startswith("make "):
        return has_make_target(command.split()[1])
    return (SOURCE / command).exists()


def options_of(words):
    """The long options among the words, in a synopsis too (`[--windowed]`, `--a | --b`); those
    after a lone `--` are another program's (ctest's, after sandboxed_ctest.py's)."""
    if "--" in words:
        words = words[:words.index("--")]
    return [re.match(r"--[a-z][a-z0-9_-]*", word.lstrip("[("))[0] for word in words
            if re.match(r"--[a-z]", word.lstrip("[("))]


def help_options(command):
    result = subprocess.run(command + ["--help"], capture_output=True, text=True, check=False,
                            env=dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy"),
                            timeout=60)
    return set(re.findall(r"--[a-z][a-z0-9_-]*", result.stdout + result.stderr))


class Findings:
    """Everything the docs name, sorted by what checks it."""

    def __init__(self, root):
        self.spans, self.links = [], []
        for document in documents(root):
            spans, links = spans_and_links(document)
            self.spans += spans
            self.links += [(document, line, target) for line, target in links]


def path_faults(findings, tree):
    faults, unchecked = [], []
    for span in findings.spans:
        for path in path_words(span, tree.roots):
            why = tree.check(path)
            if why and why.startswith("unchecked"):
                unchecked.append(f"{span.where()}: {path}: {why}")
            elif why:
                faults.append(f"{span.where()}: {path}: {why}")
    return faults, unchecked


def link_faults(findings):
    faults = []
    for document, line, target in findings.links:
        if re.match(r"[a-z]+:", target):
            continue  # https:, mailto:
        path, _, anchor = target.partition("#")
        linked = (document.parent / path).resolve() if path else document
        if not linked.exists():
            faults.append(f"{document.name}:{line}: {target}: no such file")
        elif anchor and linked.suffix == ".md" and anchor not in anchors(linked):
            faults.append(f"{document.name}:{line}: {target}: no heading #{anchor}")
    return faults


class DocsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.findings = Findings(SOURCE)
        cls.tree = Tree(SOURCE, BUILD, WEB_BUILD, WINDOWS_BUILD, BENCH_BUILT)

    def test_the_readme_is_a_signpost_that_shows_how_to_play_first(self):
        lines = (SOURCE / "README.md").read_text(encoding="utf-8").splitlines()
        self.assertLessEqual(len(lines), README_LINES)

        def first_line(pattern):
            return next((n for n, line in enumerate(lines, 1) if re.search(pattern, line)), None)

        for what, pattern, screen in [("make run", r"make run", FIRST_SCREEN),
                                      ("How to play", r"^#+ .*[Hh]ow to play", FIRST_SCREEN),
                                      ("the keys", r"^\|.*Arrow keys", FIRST_SCREEN),
                                      ("make test", r"make test", SECOND_SCREEN),
                                      ("a single test", r"ctest .*-R", SECOND_SCREEN)]:
            with self.subTest(what=what):
                line = first_line(pattern)
                self.assertIsNotNone(line, f"the README never shows {what}")
                self.assertLessEqual(line, screen, f"{what} first comes at line {line}")

    def test_every_path_named_is_in_the_tree_or_the_build(self):
        faults, unchecked = path_faults(self.findings, self.tree)
        for line in unchecked:
            print(line)
        self.assertEqual(faults, [], "\n" + "\n".join(faults))

    def test_every_link_leads_to_a_file_and_a_heading(self):
        faults = link_faults(self.findings)
        self.assertEqual(faults, [], "\n" + "\n".join(faults))

    def test_every_make_command_is_a_target(self):
        targets = {target for span in self.findings.spans for target in make_targets(span.words)}
        self.assertIn("run", targets)
        missing = sorted(target for target in targets if not has_make_target(target))
        self.assertEqual(missing, [])

    def test_every_option_named_is_in_its_programs_help(self):
        """A span that starts with the program or with an option is the program's; one that
        starts with a Python script of the tree is that script's."""
        wanted = {}
        for span in self.findings.spans:
            first = span.words[0] if span.words else ""
            if os.path.basename(first) == SERVER.name or (
                    first.startswith("--") and span.document.name == SERVER_DOCUMENT):
                if not SERVER.exists():
                    continue  # built only where its libraries are
                command = (str(SERVER),)
            elif os.path.basename(first) in PROGRAM_NAMES or first.startswith("--"):
                command = (str(PROGRAM),)
            elif first.endswith(".py") and (SOURCE / first).is_file():
                command = (sys.executable, str(SOURCE / first))
            else:
                continue
            for option in options_of(span.words):
                wanted.setdefault(command, {}).setdefault(option, span.where())
        self.assertIn((str(PROGRAM),), wanted)
        faults = []
        for command, options in wanted.items():
            known = help_options(list(command))
            faults += [f"{where}: {option} is not in {command[-1]} --help"
                       for option, where in options.items() if option not in known]
        self.assertEqual(faults, [], "\n" + "\n".join(faults))

    def test_every_ctest_selection_picks_a_test(self):
        faults = []
        for span in self.findings.spans:
            if not any(word == "ctest" or word.endswith("sandboxed_ctest.py") for word in span.words):
                continue
            for flag, value in zip(span.words, span.words[1:]):
                if flag in ("-R", "-L") and "<" not in value:
                    listed = subprocess.run(["ctest", "--test-dir", str(BUILD), "-N", flag, value],
                                            capture_output=True, text=True, check=False).stdout
                    if re.search(r"Total Tests: [1-9]", listed) is None:
                        faults.append(f"{span.where()}: {flag} {value} picks no test")
        self.assertEqual(faults, [], "\n" + "\n".join(faults))


class CheckerTest(unittest.TestCase):
    """The checks themselves, on a small tree and build of their own."""

    def test_placeholders_and_build_folders(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            for name in ["source/tests/game/GameTest.cpp", "source/bench/game/Bench.cpp",
                         "build/tests/gh_tests_game", "build/tests/wine/CTestTestfile.cmake",
                         "build/bench/gh_bench_game"]:
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text("")
            tree = Tree(root / "source", root / "build", root / "no-web", root / "no-windows",
                        bench_built=True)
            for path, fault in [
                ("tests/<area>/", None),
                ("tests/<area>/GameTest.cpp", None),
                ("tests/missing/", "not in the tree"),
                ("build/tests/gh_tests_<area>", None),
                # A folder of that name is there, but not with its own test program in it.
                ("build/tests/<area>/gh_tests_<area>", "not in the build"),
                ("build/bench/<area>/gh_bench_<area>", "not in the build"),
                ("build/bench/gh_bench_*", None),
                ("build-web/index.html", "unchecked"),
                ("build/deb/glimmerhunter-<version>/", None),
            ]:
                with self.subTest(path=path):
                    why = tree.check(path)
                    if fault is None:
                        self.assertIsNone(why)
                    else:
                        self.assertIsNotNone(why)
                        self.assertTrue(why.startswith(fault), why)

    def test_what_counts_as_a_path_a_target_and_an_option(self):
        with tempfile.TemporaryDirectory() as scratch:
            document = pathlib.Path(scratch) / "README.md"
            document.write_text(
                "Run `make run`, then `DEB_BUILD_OPTIONS=nocheck make deb`.\n"
                "See `tools/check_layers.py`, `replays/` and `application/x-glimmerhunter-replay`,\n"
                "`GH_RECORD=$PWD/tests/data build/tests/gh_tests_desktop\n--gtest_filter=X`.\n"
                "`sudo apt-get install ./build/glimmerhunter_*.deb`\n"
                "```\nglimmerhunter --play FILE   # a replay\n```\n"
                "[the guide](docs/GUIDE.md#the-keys) and [mail](mailto:a@b)\n")
            spans, links = spans_and_links(document)
            words = [span.words for span in spans]
            self.assertEqual([target for w in words for target in make_targets(w)], ["run", "deb"])
            roots = {"tools", "tests", "docs"} | BUILD_ROOTS
            paths = [path for span in spans for path in path_words(span, roots)]
            self.assertEqual(paths, ["tools/check_layers.py", "tests/data",
                                     "build/tests/gh_tests_desktop", "build/glimmerhunter_*.deb"])
            self.assertEqual([options_of(w) for w in words if w[0] == "glimmerhunter"],
                             [["--play"]])
            self.assertEqual([target for _, target in links], ["docs/GUIDE.md#the-keys", "mailto:a@b"])
            self.assertEqual(slug("The game folder: `Score.Dat`"), "the-game-folder-scoredat")


if __name__ == "__main__":
    unittest.main()
