#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two builds of the program weighed against each other, interleaved in one run.

What a piece of the window host's tuning buys is what the program with it does better than
the same program without it, measured on the same X server in the same minutes. This runs
two programs, A and B (each a glimmerhunter binary), one at a time in turns (A B B A A B
...), each round from a fresh start: the time to its first frame, its resident memory in
the menu (the whole, and by what is mapped), and its CPU and wake-ups a second in play at
the fastest speed, steered in a square as bench/idle/run_idle_bench.py steers it, with the
X server's CPU over the same stretch. It prints each measure's median for A and B, its
spread from start to start (the noise: the range of A's rounds and of B's), and B - A.

Usage: bench/idle/run_ab_bench.py --a PROGRAM --b PROGRAM [--game DIR] [--rounds N]
                                  [--seconds S] [--env-a NAME=VALUE] [--env-b NAME=VALUE]
The game folder (the supplied files) is the build's, build/game, unless --game names one.
Needs what run_idle_bench.py needs (Xvfb, xdotool, openbox).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_idle_bench as idle  # noqa: E402

SPEED = idle.PLAY_SPEEDS[1]
MEASURES = (("first frame, ms", "first_ms", "%.0f"),
            ("resident in the menu, MB", "rss_mb", "%.2f"),
            ("play %d: CPU %% of one core" % SPEED, "cpu", "%.3f"),
            ("play %d: wake-ups a second" % SPEED, "wakeups", "%.1f"),
            ("play %d: X server CPU %%" % SPEED, "server_cpu", "%.3f"))


class Program(idle.Bench):
    """The bench's game, started from another binary with its own environment."""

    def __init__(self, build, display, scratch, program, extra_env):
        super().__init__(build, display, scratch)
        self.program = program
        self.env.update(extra_env)

    def start_game(self, speed=None, fullscreen=False, audio=None):
        self.fresh_game_folder(speed)
        return idle.subprocess.Popen(
            [self.program, "--game-dir", self.game_dir, "--no-pause-when-inactive"],
            cwd=self.game_dir, env=self.env, stdin=idle.subprocess.DEVNULL,
            stdout=idle.subprocess.DEVNULL, stderr=idle.subprocess.DEVNULL)


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def one_run(program, server, seconds, settle):
    began = time.monotonic()
    game = program.start_game(speed=SPEED)
    try:
        window = program.wait_for_window(idle.GAME_TITLE)
        first_ms = 1000.0 * (time.monotonic() - began)
        time.sleep(settle + 2.0)  # the title's jingle, then the audio device let go
        program.keys(window, "space")  # into the menu
        time.sleep(settle)
        rss_mb = resident_mb(game.pid)
        mappings = idle.resident_by_mapping(game.pid)
        idle.begin_game(program, window, SPEED)
        game_use, server_use = idle.measure_play(program, game, server, SPEED, seconds)
        return {"first_ms": first_ms, "rss_mb": rss_mb, "cpu": game_use["cpu"],
                "wakeups": game_use["wakeups"], "server_cpu": server_use["cpu"],
                "mappings": mappings}
    finally:
        idle.stop(game)


def spread(values, form):
    return (form + "-" + form) % (min(values), max(values))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--a", required=True, help="the program without the piece")
    parser.add_argument("--b", required=True, help="the program with it")
    parser.add_argument("--game", default=os.path.join(here, "..", "..", "build"),
                        help="the build whose game folder both play in")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--settle", type=float, default=1.5)
    parser.add_argument("--env-a", action="append", default=[])
    parser.add_argument("--env-b", action="append", default=[])
    args = parser.parse_args()
    idle.ensure_tools()
    server, display = idle.start_xvfb()
    scratch = tempfile.mkdtemp(prefix="gh-ab-bench-")
    try:
        programs = {}
        for name, path, env in (("A", args.a, args.env_a), ("B", args.b, args.env_b)):
            extra = dict(item.split("=", 1) for item in env)
            programs[name] = Program(os.path.abspath(args.game), display,
                                     os.path.join(scratch, name), os.path.abspath(path), extra)
            os.makedirs(programs[name].scratch, exist_ok=True)
        results = {"A": [], "B": []}
        for round_number in range(args.rounds):
            order = ("A", "B") if round_number % 2 == 0 else ("B", "A")
            for name in order:
                print("round %d of %d: %s" % (round_number + 1, args.rounds, name),
                      file=sys.stderr)
                results[name].append(one_run(programs[name], server, args.seconds,
                                             args.settle))
        print()
        print("A: %s %s" % (args.a, " ".join(args.env_a)))
        print("B: %s %s" % (args.b, " ".join(args.env_b)))
        print("%-30s %9s %9s %9s %17s %17s" % ("", "A", "B", "B - A", "A's spread",
                                               "B's spread"))
        for label, key, form in MEASURES:
            a = [r[key] for r in results["A"]]
            b = [r[key] for r in results["B"]]
            print("%-30s %9s %9s %9s %17s %17s" % (
                label, form % statistics.median(a), form % statistics.median(b),
                ("%+" + form[1:]) % (statistics.median(b) - statistics.median(a)),
                spread(a, form), spread(b, form)))
        # The resident memory by what is mapped: where the whole moves by a few tenths of a
        # megabyte from start to start, one library's or the program's own share holds still.
        names = set()
        for r in results["A"] + results["B"]:
            names |= set(r["mappings"])
        print("resident kB by mapping, where the medians differ by 16 kB or more "
              "(A, B, B - A, A's spread, B's spread):")
        for name in sorted(names):
            a = [r["mappings"].get(name, 0) for r in results["A"]]
            b = [r["mappings"].get(name, 0) for r in results["B"]]
            difference = statistics.median(b) - statistics.median(a)
            if abs(difference) >= 16:
                print("  %-28s %7d %7d %+7d %15s %15s" % (
                    name, statistics.median(a), statistics.median(b), difference,
                    spread(a, "%d"), spread(b, "%d")))
        print("medians of %d rounds each, interleaved" % args.rounds)
    finally:
        idle.stop(server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
