#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds every #include of the program and its tests to the layer order the build declares.

Each source folder belongs to one CMake target, and each target may include headers only
from itself and from the targets it links, directly or through them. The targets and their
links are read from the CMake files (gh_layer, gh_test_area, target_link_libraries,
target_sources and add_executable), so the build and this check cannot disagree.

It also holds every use of a name to the headers a file includes itself: a class, struct,
enum, alias or namespace that a header of another target declares may be used only by a
file that includes that header (or declares the name ahead itself), never reached only
through some other header. So the includes show each file's real use of the layers below.

The layers' order is said three times: by the gh_layer calls of the top CMakeLists.txt (each
layer on the one declared before it), by this check, which reads them, and by the picture in
docs/ARCHITECTURE.md ("## The layers"), top down; the check holds the picture to the build.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository this script sits in)
Prints one line per include that reaches too far or name reached through another header,
"file:line: ...", and exits 1 if any.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# What a header declares at its top level (the first column): classes, structs, enums and
# aliases by their names, and namespaces (used as "name::").
DECLARED = re.compile(
    r"^(?:template\s*<[^>]*>\s*)?(?:class|struct|enum(?:\s+class)?|union)\s+(\w+)\s*(?:final\s*)?[:{]"
    r"|^using\s+(\w+)\s*="
    r"|^namespace\s+(?:\w+::)*(\w+)\s*\{", re.MULTILINE)
FORWARD = re.compile(r"\b(?:class|struct)\s+(\w+)\s*;")
# Comments, string and character literals, which name nothing.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.DOTALL)
WORD = re.compile(r"\b([A-Za-z_]\w*)\b(\s*::)?")
CALL = re.compile(r"\b(gh_layer|gh_test_area|target_link_libraries|target_sources|add_executable)\s*\(([^)]*)\)")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}
# The scoreboard server is the top layer beside the program: only its own program, its tests
# and its benchmark may link it, and nothing of the game, the window or the web build.
SERVER = "gh_server"
SERVER_USERS = re.compile(
    r"^(glimmerhunter-server|gh_tests_server|gh_tests_scoreboard|gh_bench_server)$")


def cmake_calls(path):
    text = re.sub(r"#[^\n]*", "", path.read_text())
    for match in CALL.finditer(text):
        yield match.group(1), match.group(2).split()


def read_build(root):
    """Returns (folder -> target, file -> target, target -> set of linked targets)."""
    folders, files, links = {}, {}, {}

    def link(target, names):
        links.setdefault(target, set()).update(n for n in names if n not in KEYWORDS)

    folders["host"] = "gh_host_interface"
    for command, args in cmake_calls(root / "CMakeLists.txt"):
        if command == "gh_layer":
            name, folder, *deps = args
            folders[folder] = name
            link(name, deps)
        elif command == "add_executable":
            name, *sources = args
            for source in sources:
                files[source] = name
        elif command == "target_link_libraries":
            link(args[0], args[1:])
        elif command == "target_sources":
            # A folder of its own within a layer (host/sdl/x11/) belongs to that layer.
            for source in args[1:]:
                if "/" in source:
                    folders.setdefault(str(pathlib.PurePosixPath(source).parent), args[0])
    tests = root / "tests" / "CMakeLists.txt"
    if tests.exists():
        folders["tests/support"] = "gh_test_support"
        for command, args in cmake_calls(tests):
            if command == "gh_test_area":
                area, *deps = args
                folders[f"tests/{area}"] = f"gh_tests_{area}"
                link(f"gh_tests_{area}", deps + ["gh_test_support"])
            elif command == "target_link_libraries" and args[0] == "gh_test_support":
                link("gh_test_support", args[1:])
    return folders, files, links


def build_layer_order(root):
    """The layers' folders lowest first: the host interface, then each gh_layer of a top-level
    folder in the order CMakeLists.txt declares them, with the layer each links."""
    order = [("host", "gh_host_interface", [])]
    for command, args in cmake_calls(root / "CMakeLists.txt"):
        if command == "gh_layer" and "/" not in args[1]:
            order.append((args[1], args[0], args[2:]))
    return order


# A layer in the architecture's picture: its folder first on its line, as "game/".
PICTURED = re.compile(r"^\s*([a-z]+)/(?=\s|$)")


def pictured_layer_order(root):
    """The folders of the picture in docs/ARCHITECTURE.md's "## The layers", lowest first; None
    without one."""
    document = root / "docs" / "ARCHITECTURE.md"
    if not document.exists():
        return None
    section = document.read_text().split("## The layers", 1)
    if len(section) < 2 or "```" not in section[1]:
        return None
    picture = section[1].split("```")[1]
    folders = [m.group(1) for line in picture.splitlines() if (m := PICTURED.match(line))]
    return list(reversed(folders))


def check_layer_order(root):
    problems = []
    # The server stands beside the top of the chain (the program), on the layer the program is
    # declared on; the check of who may link it holds the rest.
    layers = build_layer_order(root)
    order = [layer for layer in layers if layer[1] != SERVER]
    for folder, target, deps in layers:
        if target == SERVER and len(order) >= 2 and order[-2][1] not in deps:
            problems.append(f"CMakeLists.txt: {target} ({folder}/) stands beside {order[-1][0]}/ "
                            f"but does not link {order[-2][1]}")
    for (below, below_target, _), (folder, target, deps) in zip(order, order[1:]):
        if below_target not in deps:
            problems.append(f"CMakeLists.txt: {target} ({folder}/) is declared on {below}/ but does "
                            f"not link {below_target}")
    pictured = pictured_layer_order(root)
    built = [folder for folder, _, _ in order]
    if pictured is not None and pictured != built:
        problems.append("docs/ARCHITECTURE.md: its layers, lowest first, are "
                        f"{', '.join(pictured)}; the build's are {', '.join(built)}")
    return problems


def reachable(target, links):
    seen, todo = {target}, [target]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def owner(relative, folders, files):
    """The target a file belongs to: its own entry, else the nearest folder that has one."""
    if relative in files:
        return files[relative]
    folder = str(pathlib.PurePosixPath(relative).parent)
    return folders.get(folder)


def header_owner(include, including, folders, files):
    # "support/X.h" and "GameFixture.h" are found beside the including file or in tests/.
    for base in ("", "tests/", str(pathlib.PurePosixPath(including).parent) + "/"):
        candidate = base + include
        target = owner(candidate, folders, files)
        if target is not None:
            return target
    return None


def source_files(root, folders):
    """(path, relative name, owning folder's target) of every .h and .cpp the check covers."""
    for folder, target in sorted(folders.items()):
        directory = root / folder
        if not directory.is_dir():
            continue
        for path in sorted(directory.iterdir()):
            if path.suffix in (".h", ".cpp"):
                yield path, path.relative_to(root).as_posix(), target


def without_noise(text):
    # Keeps the line breaks, so that line numbers stay right.
    return NOISE.sub(lambda match: "\n" * match.group(0).count("\n"), text)


def declarations(root, folders, files):
    """name -> set of (header, its target) declaring it; namespaces marked by a trailing ::."""
    names = {}
    for path, relative, _ in source_files(root, folders):
        if path.suffix != ".h":
            continue
        target = owner(relative, folders, files)
        for match in DECLARED.finditer(without_noise(path.read_text())):
            kind, name = ("", match.group(1) or match.group(2)) if not match.group(3) else (
                "::", match.group(3))
            if name and name != "gh":
                names.setdefault(name + kind, set()).add((relative, target))
    return names


def check(root):
    folders, files, links = read_build(root)
    names = declarations(root, folders, files)
    problems = []
    for target in sorted(links):
        if target != SERVER and SERVER in reachable(target, links) and not SERVER_USERS.match(target):
            problems.append(f"CMakeLists.txt: {target} links {SERVER}, which only "
                            f"glimmerhunter-server and its tests may link")
    for path, relative, target in source_files(root, folders):
        own = owner(relative, folders, files)
        own_allowed = reachable(own, links)
        text = path.read_text()
        included = set()
        for number, line in enumerate(text.splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            reached = header_owner(include, relative, folders, files)
            if reached is not None and reached not in own_allowed:
                problems.append(
                    f"{relative}:{number}: includes {include} of {reached}, "
                    f"which {own} does not link")
            for base in ("", "tests/", str(pathlib.PurePosixPath(relative).parent) + "/"):
                included.add(str(pathlib.PurePosixPath(base + include)))
        # A source file counts what its own header includes as included: the two are one unit.
        own_header = path.with_suffix(".h")
        if path.suffix == ".cpp" and own_header.exists():
            for line in own_header.read_text().splitlines():
                match = INCLUDE.match(line)
                if match:
                    included.add(match.group(1))
                    included.add("tests/" + match.group(1))
                    included.add(str(pathlib.PurePosixPath(relative).parent / match.group(1)))
        code = without_noise(text)
        ahead = set(FORWARD.findall(code))
        reported = set()
        for number, line in enumerate(code.splitlines(), start=1):
            if line.lstrip().startswith("#"):
                continue
            for match in WORD.finditer(line):
                word = match.group(1)
                key = word + "::" if match.group(2) and word + "::" in names else word
                declared = names.get(key)
                if not declared or word in ahead or key in reported:
                    continue
                if any(by == own for _, by in declared):
                    continue  # the file's own target declares it
                # Only a header the file may reach at all can be where the name comes from (an
                # outside library's name that a header of another part happens to share is not).
                elsewhere = {(header, by) for header, by in declared if by in own_allowed}
                if not elsewhere:
                    continue
                if any(header in included or header == relative for header, _ in declared):
                    continue
                reported.add(key)
                header = sorted(elsewhere)[0][0]
                problems.append(f"{relative}:{number}: uses {word} of {header} without "
                                f"including it")
    return problems


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent
    problems = check_layer_order(root.resolve()) + check(root.resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) or name(s) reach past what a file itself includes")
        return 1
    print("layers: every include stays within what its target links, and every name used "
          "comes from a header the file includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
