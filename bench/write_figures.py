#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the benchmarks of a build and writes their figures into docs/PERFORMANCE.md.

Usage: write_figures.py BUILD_DIR DOCUMENT [--idle] [--filter REGEX]

Every benchmark program of BUILD_DIR/bench (gh_bench_*) runs once, its figures read as
Google Benchmark's JSON; --idle adds bench/idle/run_idle_bench.py (minutes, in an X server of
its own). The figures, with the machine and the commit they came from, replace what stands
between the document's two figure markers; the rest of the document stays as it is. Nothing
is written when a benchmark fails or the markers are missing."""

import argparse
import datetime
import json
import os
import pathlib
import platform
import re
import subprocess
import sys

BEGIN = "<!-- figures: written by make bench (bench/write_figures.py); not edited by hand -->"
END = "<!-- end of figures -->"
SOURCE = pathlib.Path(__file__).resolve().parents[1]
# Google Benchmark's own fields of a run; any other number is a counter of the benchmark's.
OWN_FIELDS = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
              "repetitions", "repetition_index", "threads", "iterations", "real_time",
              "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "label",
              "error_occurred", "error_message"}


def figure(value):
    return f"{value:.3g}" if abs(value) < 1000 else f"{value:,.0f}"


SECONDS_PER = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def duration(value, unit):
    """A time in the unit that shows it best: 1.79 ms, not 1,787,432 ns."""
    seconds = value * SECONDS_PER.get(unit, 1e-9)
    for name, size in [("s", 1.0), ("ms", 1e-3), ("us", 1e-6)]:
        if seconds >= size:
            return f"{figure(seconds / size)} {name}"
    return f"{figure(seconds / 1e-9)} ns"


def machine():
    model = "unknown processor"
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    system = platform.system()
    try:
        for line in pathlib.Path("/etc/os-release").read_text().splitlines():
            if line.startswith("PRETTY_NAME="):
                system = line.split("=", 1)[1].strip('"')
    except OSError:
        pass
    load = os.getloadavg()[0]  # figures move with what else the machine runs
    return (f"{model}, {os.cpu_count()} cores, {system}, kernel {platform.release()}; "
            f"load average {load:.1f} at the start")


def commit():
    result = subprocess.run(["git", "-C", str(SOURCE), "describe", "--always", "--dirty"],
                            capture_output=True, text=True, check=False)
    return result.stdout.strip() or "unknown"


def build_type(build):
    cache = build / "CMakeCache.txt"
    if cache.exists():
        match = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache.read_text(), re.M)
        if match:
            return match.group(1)
    return "unknown"


def run_benchmark(program, build, name_filter):
    command = [str(program), "--benchmark_format=json"]
    if name_filter:
        command.append(f"--benchmark_filter={name_filter}")
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    result = subprocess.run(command, cwd=build, env=environment, capture_output=True, text=True,
                            check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{program.name} failed ({result.returncode}):\n{result.stderr}")
    return json.loads(result.stdout)


def table(report):
    lines = ["| Benchmark | Time | CPU | Iterations | Counters |", "|---|---|---|---|---|"]
    for run in report.get("benchmarks", []):
        unit = run.get("time_unit", "ns")
        counters = ", ".join(f"{key} {figure(value)}" for key, value in run.items()
                             if key not in OWN_FIELDS and isinstance(value, (int, float)))
        lines.append(f"| `{run['name']}` | {duration(run['real_time'], unit)} | "
                     f"{duration(run['cpu_time'], unit)} | {run['iterations']} | {counters} |")
    return lines


def figures(build, name_filter, idle):
    programs = sorted((build / "bench").glob("gh_bench_*"))
    if not programs:
        raise RuntimeError(f"no benchmark programs in {build / 'bench'}: build them first")
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [f"Written by `make bench` on {now}, commit {commit()}, a {build_type(build)} build.",
             f"Machine: {machine()}.", ""]
    for program in programs:
        lines += [f"### {program.name}", ""] + table(run_benchmark(program, build, name_filter))
        lines.append("")
    if idle:
        result = subprocess.run([sys.executable, str(SOURCE / "bench/idle/run_idle_bench.py"),
                                 "--build", str(build)], capture_output=True, text=True,
                                check=False)
        if result.returncode != 0:
            raise RuntimeError(f"the idle benchmark failed:\n{result.stderr}")
        lines += ["### bench/idle", "", "```", result.stdout.rstrip(), "```", ""]
    return "\n".join(lines)


def markers(document):
    """The document's text and where its figures begin and end."""
    old = document.read_text(encoding="utf-8")
    begin, end = old.find(BEGIN), old.find(END)
    if begin < 0 or end < begin:
        raise RuntimeError(f"{document} lacks the figure markers:\n{BEGIN}\n{END}")
    return old, begin, end


def write(document, text):
    old, begin, end = markers(document)
    new = old[:begin + len(BEGIN)] + "\n" + text.rstrip() + "\n" + old[end:]
    document.write_text(new, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("document", type=pathlib.Path)
    parser.add_argument("--idle", action="store_true", help="add the idle benchmark (minutes)")
    parser.add_argument("--filter", help="only the benchmarks whose names match")
    arguments = parser.parse_args()
    try:
        markers(arguments.document)  # before minutes of benchmarks, not after
        text = figures(arguments.build.resolve(), arguments.filter, arguments.idle)
        write(arguments.document, text)
    except RuntimeError as error:
        print(f"write_figures.py: {error}", file=sys.stderr)
        return 1
    print(f"write_figures.py: the figures are in {arguments.document}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
