#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""make bench's writer of docs/PERFORMANCE.md (bench/write_figures.py): it runs every benchmark
program of a build and puts their figures between the document's markers, leaving every other
section as it was; it writes nothing when a benchmark fails or the markers are missing. The
benchmark programs here are small stand-ins that print Google Benchmark's JSON."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "bench" / "write_figures.py"
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(SCRIPT.parent))
import write_figures  # noqa: E402

REPORT = """{"context": {"date": "x"}, "benchmarks": [
  {"name": "BM_PresentMove/1920", "run_type": "iteration", "iterations": 4096,
   "real_time": 171.25, "cpu_time": 1787432.0, "time_unit": "us", "ratio": 0.0912}]}"""
DOCUMENT = f"""# Performance

## The window

A move costs a tenth of the whole window.

## Latest figures

{write_figures.BEGIN}
Written by hand, long ago.
{write_figures.END}

## Replay verification

Added by another section's writer, after the figures.
"""


class Fixture:
    def __init__(self, programs):
        self.directory = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.directory.name)
        self.build = root / "build"
        (self.build / "bench").mkdir(parents=True)
        for name, script in programs.items():
            program = self.build / "bench" / name
            program.write_text(script)
            program.chmod(0o755)
        self.document = root / "PERFORMANCE.md"
        self.document.write_text(DOCUMENT)

    def run(self, document_text=None):
        if document_text is not None:
            self.document.write_text(document_text)
        return subprocess.run([sys.executable, str(SCRIPT), str(self.build), str(self.document)],
                              capture_output=True, text=True, check=False)

    def __enter__(self):
        return self

    def __exit__(self, *unused):
        self.directory.cleanup()


def printing(text, status=0):
    return f"#!/bin/sh\ncat <<'EOF'\n{text}\nEOF\nexit {status}\n"


class WriteFiguresTest(unittest.TestCase):
    def test_the_figures_replace_the_old_ones_and_nothing_else(self):
        with Fixture({"gh_bench_present": printing(REPORT)}) as fixture:
            for run in range(2):  # a second run replaces the first run's figures
                result = fixture.run()
                self.assertEqual(result.returncode, 0, result.stderr)
            text = fixture.document.read_text()
            before, figures, after = (text.partition(write_figures.BEGIN)[0],
                                      *text.partition(write_figures.BEGIN)[2]
                                      .partition(write_figures.END)[::2])
            self.assertEqual(before, DOCUMENT.partition(write_figures.BEGIN)[0])
            self.assertEqual(after, DOCUMENT.partition(write_figures.END)[2])
            self.assertNotIn("by hand", figures)
            self.assertEqual(figures.count("### gh_bench_present"), 1)
            self.assertIn("| `BM_PresentMove/1920` | 171 us | 1.79 s | 4096 | ratio 0.0912 |",
                          figures)
            self.assertRegex(figures, r"Machine: .+, \d+ cores, .+, kernel ")

    def test_nothing_is_written_when_it_cannot_be_done_right(self):
        for case, programs, document in [
            ("a benchmark fails", {"gh_bench_a": printing(REPORT),
                                   "gh_bench_b": printing("out of memory", status=3)}, DOCUMENT),
            ("no benchmark programs", {}, DOCUMENT),
            ("no markers", {"gh_bench_a": printing(REPORT)},
             DOCUMENT.replace(write_figures.END, "")),
        ]:
            with self.subTest(case=case), Fixture(programs) as fixture:
                result = fixture.run(document)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("write_figures.py: ", result.stderr)
                self.assertEqual(fixture.document.read_text(), document)


if __name__ == "__main__":
    unittest.main()
