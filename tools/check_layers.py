#!/usr/bin/env python3
"""Holds every #include of the program and its tests to the layer order the build declares.

Each source folder belongs to one CMake target, and each target may include headers only
from itself and from the targets it links, directly or through them. The targets and their
links are read from the CMake files (gh_layer, gh_test_area, target_link_libraries and
add_executable), so the build and this check cannot disagree.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository this script sits in)
Prints one line per include that reaches too far, "file:line: ...", and exits 1 if any.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CALL = re.compile(r"\b(gh_layer|gh_test_area|target_link_libraries|add_executable)\s*\(([^)]*)\)")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}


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


def check(root):
    folders, files, links = read_build(root)
    problems = []
    for folder, target in sorted(folders.items()):
        directory = root / folder
        if not directory.is_dir():
            continue
        allowed = reachable(target, links)
        for path in sorted(directory.iterdir()):
            if path.suffix not in (".h", ".cpp"):
                continue
            relative = path.relative_to(root).as_posix()
            own = owner(relative, folders, files)
            own_allowed = allowed if own == target else reachable(own, links)
            for number, line in enumerate(path.read_text().splitlines(), start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                reached = header_owner(match.group(1), relative, folders, files)
                if reached is not None and reached not in own_allowed:
                    problems.append(
                        f"{relative}:{number}: includes {match.group(1)} of {reached}, "
                        f"which {own} does not link")
    return problems


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent
    problems = check(root.resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) reach past the layers their target links")
        return 1
    print("layers: every include stays within what its target links")
    return 0


if __name__ == "__main__":
    sys.exit(main())
