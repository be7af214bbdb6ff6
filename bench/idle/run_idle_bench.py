#!/usr/bin/env python3
"""Idle load, size and start-up of the window host, against a minimal SDL2 program.

On one Xvfb server, in one run, this runs the game (on its title, in its menu and in play,
driven with xdotool) beside the reference program of bench/idle/IdleReference.cpp (its
window surface drawn once and then 100 event pumps a second; and a variant presenting 60
frames a second), and prints for each: CPU in % of one core, wake-ups a second (voluntary
context switches of all its threads), resident memory, the time to the first frame and the
key-to-screen time, with the ratios against the targets. Medians of the rounds.

Usage: bench/idle/run_idle_bench.py [--build DIR] [--rounds N] [--seconds S]
Needs Xvfb and xdotool; installs them with apt-get when they are missing. The game plays
with SDL's disk audio driver (a device on a thread of its own, as a sound card's is),
writing into a scratch folder.
"""

import argparse
import array
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

GAME_TITLE = b"Glimmerhunter"
REFERENCE_TITLE = b"Idle reference"
REFERENCE60_TITLE = b"Idle reference 60"

# Targets of the issue, all as ratios against the reference in the same run.
TARGET_IDLE_CPU_RATIO = 0.5
TARGET_IDLE_WAKEUPS = 30.0
TARGET_PLAY_CPU_RATIO = 0.3
TARGET_PLAY_WAKEUPS = 30.0
TARGET_MEMORY_RATIO = 1.15
TARGET_FIRST_FRAME_RATIO = 1.2
TARGET_KEY_TO_SCREEN_SLACK_MS = 2.0  # within 2 ms of the reference's
# Keys timed in the menu each round, the game's and the reference's in turn.
KEYS_TIMED = 40


# --- the X server, through Xlib -------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Screen:
    """Looks at what the X server shows: windows by name and the pixels inside them."""

    IS_VIEWABLE = 2
    Z_PIXMAP = 2

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore_errors = handler_type(lambda display, event: 0)
        x.XSetErrorHandler(self._ignore_errors)
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open X display " + display)
        self.root = x.XDefaultRootWindow(self.display)
        # Keys pressed from here through XTest (libXtst comes with xdotool): a key's time is
        # then the server's and the program's alone, without starting xdotool.
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]

    def press(self, key):
        """Presses and releases a key (an X keysym name), as a keyboard does."""
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(key.encode()))
        self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XFlush(self.display)

    def find(self, title):
        """The top-level window with this exact title, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root),
                                 ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            name = ctypes.c_char_p()
            if self.x.XFetchName(self.display, children[i], ctypes.byref(name)) and name.value:
                if name.value == title:
                    found = children[i]
                self.x.XFree(name)
        if children:
            self.x.XFree(children)
        return found

    def pixels(self, window):
        """The window's pixels as the screen shows them, or None while it is not shown."""
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        if attributes.map_state != self.IS_VIEWABLE:
            return None
        image = self.x.XGetImage(self.display, self.root, attributes.x, attributes.y,
                                 attributes.width, attributes.height, ctypes.c_ulong(-1).value,
                                 self.Z_PIXMAP)
        if not image:
            return None
        size = image.contents.bytes_per_line * image.contents.height
        data = ctypes.string_at(image.contents.data, size)
        self.x.XFree(image.contents.data)
        self.x.XFree(image)
        return data


def drawn(pixels):
    return pixels is not None and pixels.count(0) != len(pixels)


# --- processes ------------------------------------------------------------------------------

class Usage:
    """CPU time and voluntary context switches of all of a process's threads, sampled often
    enough that a thread which ends between samples loses at most one interval."""

    def __init__(self, pid):
        self.pid = pid
        self.cpu = {}
        self.switches = {}
        self.cpu_total = 0.0
        self.switch_total = 0
        self.peak_rss_kb = 0
        self.sample()

    def sample(self):
        task_dir = "/proc/%d/task" % self.pid
        try:
            tids = os.listdir(task_dir)
        except FileNotFoundError:
            return
        for tid in tids:
            try:
                with open("%s/%s/schedstat" % (task_dir, tid)) as f:
                    cpu = int(f.read().split()[0]) / 1e9
                with open("%s/%s/status" % (task_dir, tid)) as f:
                    status = f.read()
            except (FileNotFoundError, ProcessLookupError, IndexError):
                continue
            switches = int(status.split("voluntary_ctxt_switches:")[1].split()[0])
            self.cpu_total += cpu - self.cpu.get(tid, 0.0)
            self.switch_total += switches - self.switches.get(tid, 0)
            self.cpu[tid] = cpu
            self.switches[tid] = switches
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        self.peak_rss_kb = max(self.peak_rss_kb, int(line.split()[1]))
        except FileNotFoundError:
            pass


def measure(processes, seconds, interval=0.1):
    """CPU % of one core, wake-ups a second and peak resident MB of each process over a
    window of `seconds`, sampled together."""
    usages = [Usage(p.pid) for p in processes]
    start_cpu = [u.cpu_total for u in usages]
    start_switches = [u.switch_total for u in usages]
    start = time.monotonic()
    for u in usages:
        u.peak_rss_kb = 0
        u.sample()
    while time.monotonic() - start < seconds:
        time.sleep(interval)
        for u in usages:
            u.sample()
    elapsed = time.monotonic() - start
    return [{"cpu": 100.0 * (u.cpu_total - c) / elapsed,
             "wakeups": (u.switch_total - s) / elapsed,
             "rss_mb": u.peak_rss_kb / 1024.0}
            for u, c, s in zip(usages, start_cpu, start_switches)]


class Bench:
    def __init__(self, build, display, scratch):
        self.build = build
        self.display = display
        self.scratch = scratch
        # A home of its own, so that no settings file of the player's is read or written.
        self.env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="disk",
                        SDL_DISKAUDIOFILE=os.path.join(scratch, "audio.raw"), HOME=scratch,
                        XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        self.env.pop("SDL_VIDEODRIVER", None)
        self.screen = Screen(display)
        self.game_dir = os.path.join(scratch, "game")

    def fresh_game_folder(self):
        shutil.rmtree(self.game_dir, ignore_errors=True)
        shutil.copytree(os.path.join(self.build, "game"), self.game_dir)
        with open(os.path.join(self.game_dir, "Score.Dat"), "wb") as f:
            f.write(b'0,""\r\n')

    def start_game(self):
        self.fresh_game_folder()
        # Focus goes back and forth between the windows: the game plays on in the background.
        return subprocess.Popen([os.path.join(self.build, "glimmerhunter"), "--game-dir",
                                 self.game_dir, "--no-pause-when-inactive"], cwd=self.game_dir,
                                env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_reference(self, present60=False):
        args = [os.path.join(self.build, "bench", "gh_idle_reference")]
        if present60:
            args.append("--present60")
        return subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_for_window(self, title, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            window = self.screen.find(title)
            if window and drawn(self.screen.pixels(window)):
                return window
            time.sleep(0.001)
        raise RuntimeError("no window " + title.decode())

    def move_aside(self, window):
        """Puts a reference window beside the game's, so that the keys go to the right one."""
        subprocess.run(["xdotool", "windowmove", "--sync", str(window), "700", "0"],
                       env=self.env, check=True)

    def first_frame_ms(self, start, title):
        """Milliseconds from the start of the program to its first frame on the screen."""
        began = time.monotonic()
        process = start()
        try:
            self.wait_for_window(title)
            return 1000.0 * (time.monotonic() - began)
        finally:
            stop(process)

    def focus(self, window):
        # No window manager: the keyboard goes to the window given the focus (and to the
        # one under the pointer while none has it).
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "60", "60",
                        "windowfocus", str(window)], env=self.env, check=True)

    def keys(self, window, *names):
        self.focus(window)
        subprocess.run(["xdotool", "key", "--delay", "30"] + list(names), env=self.env,
                       check=True)

    def key_to_screen_ms(self, window, key):
        """Milliseconds from a key press (through XTest) to a change in the window."""
        self.focus(window)
        time.sleep(0.05)
        before = self.screen.pixels(window)
        began = time.monotonic()
        self.screen.press(key)
        while time.monotonic() - began < 2.0:
            if self.screen.pixels(window) != before:
                return 1000.0 * (time.monotonic() - began)
            time.sleep(0.0005)
        raise RuntimeError("the window did not change after " + key)


def holes_in(path, quiet=2000, shortest=3):
    """Runs of `shortest` or more silent frames between the first and the last loud frame
    of a 16-bit stereo capture; a hole in a sound, not a pause of its own, is that silent."""
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    left = samples[0::2]
    right = samples[1::2]
    loud = [i for i in range(len(left)) if abs(left[i]) >= quiet]
    if not loud:
        return None
    holes, run = 0, 0
    for i in range(loud[0], loud[-1] + 1):
        if left[i] == 0 and right[i] == 0:
            run += 1
        else:
            holes += run >= shortest
            run = 0
    return holes


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def steer(bench, window, seconds):
    """Keeps the face moving in a small square while `seconds` pass, as a player would."""
    end = time.monotonic() + seconds
    turn = 0
    while time.monotonic() < end:
        bench.keys(window, ["Down", "Left", "Up", "Right"][turn % 4])
        turn += 1
        time.sleep(0.35)


def one_round(bench, number, seconds, settle):
    results = {}
    # Each first in turn, so that neither gains from what the other left in the caches;
    # the median of five starts.
    starts = [("first_frame_game", bench.start_game, GAME_TITLE),
              ("first_frame_reference", bench.start_reference, REFERENCE_TITLE)]
    times = {key: [] for key, _, _ in starts}
    for i in range(5):
        for key, start, title in starts if (number + i) % 2 == 0 else reversed(starts):
            times[key].append(bench.first_frame_ms(start, title))
    for key in times:
        results[key] = statistics.median(times[key])

    reference = bench.start_reference()
    game = bench.start_game()
    try:
        reference_window = bench.wait_for_window(REFERENCE_TITLE)
        bench.move_aside(reference_window)
        game_window = bench.wait_for_window(GAME_TITLE)
        time.sleep(settle + 2.0)  # the title's jingle, then the audio device let go
        game_use, reference_use = measure([game, reference], seconds)
        results["title"] = game_use
        results["reference"] = reference_use
        # What the disk driver took of the jingle (it takes its frames a few per cent
        # faster than real time), before the next sound opens the device and the file anew.
        results["holes"] = holes_in(bench.env["SDL_DISKAUDIOFILE"])

        bench.keys(game_window, "space")  # into the menu
        time.sleep(settle)
        game_use, reference_use = measure([game, reference], seconds)
        results["menu"] = game_use
        results["reference_menu"] = reference_use

        # Key to screen: the menu's highlight moves; the reference repaints.
        game_keys, reference_keys = [], []
        for i in range(KEYS_TIMED // 2):
            game_keys.append(bench.key_to_screen_ms(game_window, "Down" if i % 2 == 0 else "Up"))
            time.sleep(0.3)
            reference_keys.append(bench.key_to_screen_ms(reference_window, "space"))
            time.sleep(0.3)
        results["key_game"] = statistics.median(game_keys)
        results["key_reference"] = statistics.median(reference_keys)
        time.sleep(settle)
    finally:
        stop(reference)

    reference60 = bench.start_reference(present60=True)
    try:
        bench.move_aside(bench.wait_for_window(REFERENCE60_TITLE))
        bench.keys(game_window, "Return")  # Start Game
        time.sleep(1.5)
        bench.keys(game_window, "Right")
        usage = {}

        def measured():
            usage["values"] = measure([game, reference60], seconds)

        worker = threading.Thread(target=measured)
        worker.start()
        steer(bench, game_window, seconds)
        worker.join()
        results["play"], results["reference60"] = usage["values"]
        if game.poll() is not None:
            raise RuntimeError("the game ended during play")
    finally:
        stop(reference60)
        stop(game)
    return results


def median_of(rounds, key, field=None):
    values = [r[key][field] if field else r[key] for r in rounds]
    return statistics.median(values)


def report(rounds, build):
    def row(label, game, reference, ratio, target, ok):
        print("%-34s %10s %10s %8s %10s  %s" % (label, game, reference, ratio, target,
                                               "ok" if ok else "MISSED"))

    print()
    print("%-34s %10s %10s %8s %10s" % ("", "game", "reference", "ratio", "target"))
    for phase, reference_key in (("title", "reference"), ("menu", "reference_menu")):
        cpu = median_of(rounds, phase, "cpu")
        ref_cpu = median_of(rounds, reference_key, "cpu")
        wake = median_of(rounds, phase, "wakeups")
        ref_wake = median_of(rounds, reference_key, "wakeups")
        row("%s: CPU %% of one core" % phase, "%.2f" % cpu, "%.2f" % ref_cpu,
            "%.2f" % (cpu / ref_cpu), "<= %.1f" % TARGET_IDLE_CPU_RATIO,
            cpu <= TARGET_IDLE_CPU_RATIO * ref_cpu)
        row("%s: wake-ups a second" % phase, "%.1f" % wake, "%.1f" % ref_wake,
            "%.2f" % (wake / ref_wake), "<= %d/s" % TARGET_IDLE_WAKEUPS,
            wake <= TARGET_IDLE_WAKEUPS)
    cpu = median_of(rounds, "play", "cpu")
    ref_cpu = median_of(rounds, "reference60", "cpu")
    row("in play: CPU % (ref. at 60 fps)", "%.2f" % cpu, "%.2f" % ref_cpu,
        "%.2f" % (cpu / ref_cpu), "<= %.1f" % TARGET_PLAY_CPU_RATIO,
        cpu <= TARGET_PLAY_CPU_RATIO * ref_cpu)
    wake = median_of(rounds, "play", "wakeups")
    row("in play: wake-ups a second", "%.1f" % wake,
        "%.1f" % median_of(rounds, "reference60", "wakeups"), "", "<= %d/s" % TARGET_PLAY_WAKEUPS,
        wake <= TARGET_PLAY_WAKEUPS)
    rss = max(median_of(rounds, key, "rss_mb") for key in ("title", "menu", "play"))
    ref_rss = median_of(rounds, "reference", "rss_mb")
    row("resident memory, MB (peak)", "%.1f" % rss, "%.1f" % ref_rss, "%.2f" % (rss / ref_rss),
        "<= %.1f" % TARGET_MEMORY_RATIO, rss <= TARGET_MEMORY_RATIO * ref_rss)
    first = median_of(rounds, "first_frame_game")
    ref_first = median_of(rounds, "first_frame_reference")
    row("first frame, ms after the start", "%.0f" % first, "%.0f" % ref_first,
        "%.2f" % (first / ref_first), "<= %.1f" % TARGET_FIRST_FRAME_RATIO,
        first <= TARGET_FIRST_FRAME_RATIO * ref_first)
    key = median_of(rounds, "key_game")
    ref_key = median_of(rounds, "key_reference")
    row("key to screen, ms (menu)", "%.1f" % key, "%.1f" % ref_key, "%+.1f" % (key - ref_key),
        "<= +%.1f" % TARGET_KEY_TO_SCREEN_SLACK_MS,
        key - ref_key <= TARGET_KEY_TO_SCREEN_SLACK_MS)
    holes = [r["holes"] for r in rounds]
    row("holes in the title jingle (disk)", "%s" % max(h if h is not None else -1 for h in holes),
        "", "", "0", all(h == 0 for h in holes))
    size = os.path.getsize(os.path.join(build, "glimmerhunter")) / 1e6
    stripped = stripped_size(os.path.join(build, "glimmerhunter"))
    print("%-34s %10s" % ("program size, MB (stripped)",
                          "%.1f (%.1f)" % (size, stripped) if stripped else "%.1f" % size))
    print("medians of %d rounds" % len(rounds))


def stripped_size(path):
    if not shutil.which("strip"):
        return None
    with tempfile.NamedTemporaryFile() as copy:
        subprocess.run(["strip", "-o", copy.name, path], check=True)
        return os.path.getsize(copy.name) / 1e6


def ensure_tools():
    missing = [tool for tool in ("Xvfb", "xdotool") if not shutil.which(tool)]
    if not missing:
        return
    packages = {"Xvfb": "xvfb", "xdotool": "xdotool"}
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print("installing " + " ".join(packages[t] for t in missing), file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update"], env=env, check=True)
    subprocess.run(sudo + ["apt-get", "install", "-y"] + [packages[t] for t in missing],
                   env=env, check=True)


def start_xvfb():
    for number in range(90, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists(
                "/tmp/.X%d-lock" % number):
            continue
        display = ":%d" % number
        server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1200x24", "-br",
                                   "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                time.sleep(0.2)
                return server, display
            if server.poll() is not None:
                break
            time.sleep(0.05)
        stop(server)
    raise RuntimeError("Xvfb did not start")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0,
                        help="length of each measured stretch")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="wait after each step before measuring")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    subprocess.run(["cmake", "--build", build, "--target", "glimmerhunter", "gh_idle_reference",
                    "game_data"], check=True, stdout=subprocess.DEVNULL)
    ensure_tools()
    server, display = start_xvfb()
    scratch = tempfile.mkdtemp(prefix="gh-idle-bench-")
    try:
        bench = Bench(build, display, scratch)
        # Once each, unmeasured, so that the first measured start finds its files cached.
        bench.first_frame_ms(bench.start_game, GAME_TITLE)
        bench.first_frame_ms(bench.start_reference, REFERENCE_TITLE)
        rounds = []
        for i in range(args.rounds):
            print("round %d of %d" % (i + 1, args.rounds), file=sys.stderr)
            rounds.append(one_round(bench, i, args.seconds, args.settle))
        report(rounds, build)
    finally:
        stop(server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
