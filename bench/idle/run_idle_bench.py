#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Idle load, size and start-up of the window host, against a minimal SDL2 program.

On one Xvfb server, in one run, this runs the game (on its title, in its menu and in play,
driven with xdotool) beside the reference program of bench/idle/IdleReference.cpp (its
window surface drawn once and then 100 event pumps a second; and a variant presenting 60
frames a second), and prints for each: CPU in % of one core, wake-ups a second (voluntary
context switches of all its threads, and of its main thread alone), resident memory, the
time to the first frame and the key-to-screen time, with the ratios against the targets.
Play is measured at the supplied speed (12) and at the fastest (4), steered in a square by
keys sent through XTest, one at each turn; the fastest beside the reference's play floor
as well (the least work play at that speed must do, and no more: a move of two text rows
25 times a second sent without waiting for the X server, and the checkpoint's file round
20 times through one descriptor kept open, at one wake and one pump a move), which the
game's CPU there must stay within 1.2 times of; and fullscreen at 1920 x 1080 and
3840 x 2160 on servers of those sizes with a window manager (openbox), as CPU per frame presented against
the reference presenting 60 whole frames a second there, the X server's share included.
With --sound, also key to sound in the menu: the game and the reference playing the menu's
sound on a key, both through a PulseAudio server of the bench's own (a null sink recorded
from its monitor at 2 ms latency), each key opening the device again, and keys that come
while the device is still held. Medians of the rounds.

Usage: bench/idle/run_idle_bench.py [--build DIR] [--rounds N] [--seconds S] [--no-fullscreen]
                                    [--sound]
Needs Xvfb, xdotool and openbox; installs them with apt-get when they are missing. The game plays
with SDL's disk audio driver (a device on a thread of its own, as a sound card's is),
writing into a scratch folder. --sound needs pulseaudio, parec and pactl (pulseaudio-utils),
and is skipped with a line saying so where they are missing.
"""

import argparse
import array
import ctypes
import ctypes.util
import os
import random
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
REFERENCE_FLOOR_TITLE = b"Idle reference play floor"

# The targets, all as ratios against the reference in the same run.
TARGET_IDLE_CPU_RATIO = 0.5
TARGET_IDLE_WAKEUPS = 30.0
TARGET_PLAY_CPU_RATIO = 0.3
TARGET_PLAY_WAKEUPS = 30.0
TARGET_MEMORY_RATIO = 1.15
TARGET_FIRST_FRAME_RATIO = 1.2
TARGET_KEY_TO_SCREEN_SLACK_MS = 2.0  # within 2 ms of the reference's
TARGET_FULLSCREEN_PER_FRAME_RATIO = 1.5
TARGET_PLAY_FLOOR_RATIO = 1.2  # the game at the fastest speed against the play floor
# The game's polls a second, and the speeds measured in play (iterations per move).
POLL_RATE = 100.0
PLAY_SPEEDS = (12, 4)
# Moves along each side of the square the face is steered in during play.
MOVES_PER_SIDE = 10
FULLSCREEN_SIZES = ((1920, 1080), (3840, 2160))
# Keys timed in the menu each round, the game's and the reference's in turn.
KEYS_TIMED = 40
TARGET_KEY_TO_SOUND_SLACK_MS = 2.0  # within 2 ms of the reference's, the device opened
# Key to sound: the keys timed each round, for each program and each case; the pause after
# each key (two of them, and the other program's key, come before the program's next one,
# by when it has let its device go: the game lets it go a second after the last sound, and
# so does the reference); the pause before a key that comes while the device is still held.
# Each pause is drawn at random from its range: the device's buffers come at their own pace
# (10.7 ms at 512 frames), and pauses of one length would find them at the same phase.
SOUND_KEYS = 20
SOUND_KEY_GAP = (0.9, 1.0)
SOUND_HELD_GAP = (0.3, 0.6)
SOUND_RATE = 48000
SOUND_LOUD = 1000  # a sample this far from silence is sound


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

    def find(self, title, under=None, depth=2):
        """The window with this exact title, a top-level one or one a window manager's frame
        holds, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, under or self.root, ctypes.byref(root),
                                 ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return None
        found = None
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        for window in windows:
            name = ctypes.c_char_p()
            if self.x.XFetchName(self.display, window, ctypes.byref(name)) and name.value:
                if name.value == title:
                    found = window
                self.x.XFree(name)
        for window in windows if found is None and depth > 1 else ():
            found = found or self.find(title, window, depth - 1)
        return found

    def shown(self, window):
        attributes = XWindowAttributes()
        return bool(self.x.XGetWindowAttributes(self.display, window,
                                                ctypes.byref(attributes))) and \
            attributes.map_state == self.IS_VIEWABLE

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
        self.main_switch_total = 0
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
            if tid == str(self.pid):
                self.main_switch_total += switches - self.switches.get(tid, 0)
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
    start_main = [u.main_switch_total for u in usages]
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
             "main_wakeups": (u.main_switch_total - m) / elapsed,
             "rss_mb": u.peak_rss_kb / 1024.0}
            for u, c, s, m in zip(usages, start_cpu, start_switches, start_main)]


def resident_by_mapping(pid):
    """Resident kB of a process by what is mapped: each file, [heap], [anon], [stack]."""
    resident = {}
    name = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 5 and "-" in fields[0] and ":" in fields[3]:
                    name = os.path.basename(fields[5]) if len(fields) > 5 else "[anon]"
                elif fields and fields[0] == "Rss:" and name:
                    resident[name] = resident.get(name, 0) + int(fields[1])
    except FileNotFoundError:
        pass
    return resident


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

    def fresh_game_folder(self, speed=None):
        shutil.rmtree(self.game_dir, ignore_errors=True)
        shutil.copytree(os.path.join(self.build, "game"), self.game_dir)
        with open(os.path.join(self.game_dir, "Score.Dat"), "wb") as f:
            f.write(b'0,""\r\n')
        if speed is not None:
            with open(os.path.join(self.game_dir, "Speed.Dat"), "wb") as f:
                f.write(b"%d\r\n" % speed)

    def start_game(self, speed=None, fullscreen=False, audio=None):
        """The game; `audio` is the environment of another audio driver than the disk's."""
        self.fresh_game_folder(speed)
        # Focus goes back and forth between the windows: the game plays on in the background.
        return subprocess.Popen([os.path.join(self.build, "glimmerhunter"), "--game-dir",
                                 self.game_dir, "--no-pause-when-inactive"] +
                                (["--fullscreen"] if fullscreen else []), cwd=self.game_dir,
                                env=dict(self.env, **(audio or {})), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_reference(self, present60=False, fullscreen=False, key_sound=None, audio=None,
                        play_floor=False):
        args = [os.path.join(self.build, "bench", "gh_idle_reference")]
        if present60:
            args.append("--present60")
        if play_floor:
            args.append("--play-floor")
        if fullscreen:
            args.append("--fullscreen")
        if key_sound:
            args += ["--sound-on-key", key_sound]
        # The play floor writes its checkpoint file in a folder of its own.
        folder = os.path.join(self.scratch, "play-floor")
        os.makedirs(folder, exist_ok=True)
        return subprocess.Popen(args, env=dict(self.env, **(audio or {})), cwd=folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def wait_for_window(self, title, timeout=10.0, look=True):
        """The window once it shows something (once it is shown, without looking)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            window = self.screen.find(title)
            if window and (drawn(self.screen.pixels(window)) if look else
                           self.screen.shown(window)):
                return window
            time.sleep(0.001 if look else 0.05)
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


    def press_at(self, window, key):
        """Presses a key as key_to_screen_ms does; the monotonic time of the press."""
        self.focus(window)
        time.sleep(0.05)
        pressed = time.monotonic()
        self.screen.press(key)
        return pressed


# --- sound, through a PulseAudio server of the bench's own -----------------------------------

class SoundServer:
    """A PulseAudio daemon of the bench's own, with a null sink and nothing else: its own
    home, runtime folder and socket in the scratch folder, no configuration read, no other
    server or setting of the machine touched. Its clients reach it through PULSE_SERVER."""

    SINK = "bench"

    def __init__(self, scratch):
        self.folder = os.path.join(scratch, "pulse")
        runtime = os.path.join(self.folder, "run")
        os.makedirs(runtime, mode=0o700)
        socket = os.path.join(self.folder, "native")
        daemon_env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=runtime,
                          XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                          PULSE_RUNTIME_PATH=runtime,
                          PULSE_STATE_PATH=os.path.join(self.folder, "state"))
        # No display and no session bus: it would look for (and start) either.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"):
            daemon_env.pop(name, None)
        self.log = open(os.path.join(self.folder, "log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
             "--log-target=stderr",
             "-L", "module-null-sink sink_name=%s rate=%d" % (self.SINK, SOUND_RATE),
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket],
            env=daemon_env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.client_env = {"PULSE_SERVER": "unix:" + socket}
        for _ in range(100):
            if self.process.poll() is not None:
                break
            answer = subprocess.run(["pactl", "info"], env=dict(os.environ, **self.client_env),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if answer.returncode == 0:
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the bench's PulseAudio server did not start (see %s)" %
                           self.log.name)

    def stop(self):
        stop(self.process)
        self.log.close()


class Recording:
    """What the null sink plays, recorded from its monitor at 2 ms latency. Each block read is
    stamped with the monotonic time it came; a sample's time is taken from the earliest
    blocks around it (the arrival less the block's frames, whose least value is the sink's
    own clock: the same monotonic clock the keys are stamped with, plus the recording's
    latency, the same for every program)."""

    def __init__(self, server):
        self.process = subprocess.Popen(
            ["parec", "--raw", "--device=%s.monitor" % server.SINK, "--format=s16le",
             "--rate=%d" % SOUND_RATE, "--channels=2", "--latency-msec=2"],
            env=dict(os.environ, **server.client_env), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.data = bytearray()
        self.blocks = []  # (monotonic time it came, frames recorded up to its end)
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        descriptor = self.process.stdout.fileno()
        while True:
            block = os.read(descriptor, 1 << 16)
            came = time.monotonic()
            if not block:
                return
            self.data += block
            self.blocks.append((came, len(self.data) // 4))

    def finish(self):
        stop(self.process)
        self.reader.join()
        self.samples = array.array("h")
        self.samples.frombytes(bytes(self.data[:len(self.data) // 4 * 4]))

    def onset_ms(self, pressed):
        """Milliseconds from a key pressed at `pressed` to the first loud sample after it."""
        near = [came - frames / SOUND_RATE for came, frames in self.blocks
                if abs(came - pressed) < 1.0]
        start = min(near)  # the monotonic time of the recording's first frame
        first = int((pressed - start) * SOUND_RATE)
        before = self.samples[2 * max(0, first - SOUND_RATE // 100):2 * first]
        if any(abs(v) >= SOUND_LOUD for v in before):
            raise RuntimeError("a sound was playing before the key")
        end = min(len(self.samples) // 2, first + SOUND_RATE)
        for frame in range(first, end):
            if abs(self.samples[2 * frame]) >= SOUND_LOUD or \
                    abs(self.samples[2 * frame + 1]) >= SOUND_LOUD:
                return 1000.0 * (frame - first) / SOUND_RATE
        raise RuntimeError("no sound after the key")


def sound_missing():
    """Why the sound stage cannot run here, or None."""
    missing = [tool for tool in ("pulseaudio", "parec", "pactl") if not shutil.which(tool)]
    return "no " + ", ".join(missing) if missing else None


def sound_round(bench, number, scratch, settle):
    """Key to sound in the menu: the game beside the reference playing the menu's sound on
    a key, both through PulseAudio, each key opening the device again; then keys that come
    while the device is still held."""
    server = SoundServer(scratch)
    recording = None
    game = reference = None
    try:
        recording = Recording(server)
        reference = bench.start_reference(key_sound=os.path.join(bench.build, "game",
                                                                  "Sound05.Snd"),
                                          audio=dict(server.client_env,
                                                     SDL_AUDIODRIVER="pulseaudio"))
        game = bench.start_game(audio=dict(server.client_env, SDL_AUDIODRIVER="pulseaudio"))
        reference_window = bench.wait_for_window(REFERENCE_TITLE)
        bench.move_aside(reference_window)
        game_window = bench.wait_for_window(GAME_TITLE)
        time.sleep(settle + 2.0)  # the title's jingle, then the audio device let go
        bench.keys(game_window, "space")  # into the menu
        time.sleep(settle)
        presses = {"closed": ([], []), "open": ([], [])}
        pause = random.Random(number).uniform
        # The menu's highlight moves and its sound plays; the reference plays the same.
        keys = ((game_window, lambda i: "Down" if i % 2 == 0 else "Up"),
                (reference_window, lambda i: "space"))
        for i in range(SOUND_KEYS):
            for (window, key), times in zip(keys, presses["closed"]):
                times.append(bench.press_at(window, key(i)))
                time.sleep(pause(*SOUND_KEY_GAP))
        for i in range(SOUND_KEYS):
            for (window, key), times in zip(keys, presses["open"]):
                bench.press_at(window, key(i))
                time.sleep(pause(*SOUND_HELD_GAP))
                times.append(bench.press_at(window, key(i + 1)))
                time.sleep(pause(*SOUND_KEY_GAP))
        recording.finish()
        # Each case's times of the game's keys and of the reference's.
        return {case: tuple([recording.onset_ms(t) for t in times] for times in pair)
                for case, pair in presses.items()}
    finally:
        for process in (game, reference):
            if process:
                stop(process)
        if recording and recording.process.poll() is None:
            recording.finish()
        server.stop()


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


def steer(bench, speed, seconds):
    """Keeps the face moving in a square of MOVES_PER_SIDE moves a side while `seconds`
    pass, as a player would: one key at each turn, through XTest to the window with the
    focus. Returns the keys pressed."""
    side = MOVES_PER_SIDE * speed / POLL_RATE
    end = time.monotonic() + seconds
    turn = 0
    while time.monotonic() < end:
        time.sleep(min(side, max(0.0, end - time.monotonic())))
        if time.monotonic() >= end:
            break
        bench.screen.press(["Down", "Left", "Up", "Right"][turn % 4])
        turn += 1
    return turn


def begin_game(bench, game_window, speed):
    """From the menu to a game under way, the face heading right from the middle."""
    bench.keys(game_window, "Return")  # Start Game
    # The game waits for the first arrow: until then its sound plays out and the audio
    # device is let go, so that neither falls into what is measured.
    time.sleep(2.5)
    bench.focus(game_window)
    bench.screen.press("Right")
    # Half a side of the square, so that it lies in the middle of the field.
    time.sleep(0.5 * MOVES_PER_SIDE * speed / POLL_RATE)


def start_playing(bench, game_window, speed, settle):
    """From the title to a game under way."""
    time.sleep(settle + 2.0)  # the title's jingle, then the audio device let go
    bench.keys(game_window, "space")  # into the menu
    time.sleep(settle)
    begin_game(bench, game_window, speed)


def measure_play(bench, game, other, speed, seconds, more=()):
    usage = {}

    def measured():
        usage["values"] = measure(([game, other] if other else [game]) + list(more), seconds)

    worker = threading.Thread(target=measured)
    worker.start()
    keys = steer(bench, speed, seconds)
    worker.join()
    if game.poll() is not None:
        raise RuntimeError("the game ended during play")
    values = usage["values"]
    values[0]["keys"] = keys / seconds
    return values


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
        results["mappings"] = (resident_by_mapping(game.pid), resident_by_mapping(reference.pid))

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
    floor = None
    try:
        bench.move_aside(bench.wait_for_window(REFERENCE60_TITLE))
        begin_game(bench, game_window, PLAY_SPEEDS[0])
        results["play12"], results["reference60"] = measure_play(bench, game, reference60,
                                                                 PLAY_SPEEDS[0], seconds)
        stop(game)
        # The fastest speed, in a game of its own beside the same reference.
        # Beside them the least work play at that speed must do, for comparison.
        floor = bench.start_reference(play_floor=True)
        bench.move_aside(bench.wait_for_window(REFERENCE_FLOOR_TITLE))
        game = bench.start_game(speed=PLAY_SPEEDS[1])
        game_window = bench.wait_for_window(GAME_TITLE)
        start_playing(bench, game_window, PLAY_SPEEDS[1], settle)
        results["play4"], results["reference60_4"], results["play_floor"] = measure_play(
            bench, game, reference60, PLAY_SPEEDS[1], seconds, more=[floor])
    finally:
        stop(reference60)
        stop(game)
        if floor is not None:
            stop(floor)
    return results


def fullscreen_round(build, size, seconds, settle):
    """CPU per frame presented, fullscreen on a screen of `size`, of the game in play at
    the supplied speed and of the reference presenting 60 whole frames a second, each alone
    on the screen, with the X server's CPU over the same time."""
    server, display = start_xvfb(size)
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    scratch = tempfile.mkdtemp(prefix="gh-idle-bench-")
    results = {}
    try:
        time.sleep(0.5)
        bench = Bench(build, display, scratch)
        speed = PLAY_SPEEDS[0]
        game = bench.start_game(fullscreen=True)
        try:
            window = bench.wait_for_window(GAME_TITLE, look=False)
            start_playing(bench, window, speed, settle)
            game_use, server_use = measure_play(bench, game, server, speed, seconds)
            frames = POLL_RATE / speed  # a frame a move; a pickup draws in its move's
            results["game"] = (game_use["cpu"], server_use["cpu"], frames)
        finally:
            stop(game)
        reference = bench.start_reference(present60=True, fullscreen=True)
        try:
            bench.wait_for_window(REFERENCE60_TITLE, look=False)
            time.sleep(settle)
            reference_use, server_use = measure([reference, server], seconds)
            results["reference"] = (reference_use["cpu"], server_use["cpu"], 60.0)
        finally:
            stop(reference)
    finally:
        stop(manager)
        stop(server)
        shutil.rmtree(scratch, ignore_errors=True)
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
    for speed, phase, reference_key in ((PLAY_SPEEDS[0], "play12", "reference60"),
                                        (PLAY_SPEEDS[1], "play4", "reference60_4")):
        cpu = median_of(rounds, phase, "cpu")
        ref_cpu = median_of(rounds, reference_key, "cpu")
        row("play, speed %d: CPU %% (ref. 60 fps)" % speed, "%.2f" % cpu, "%.2f" % ref_cpu,
            "%.2f" % (cpu / ref_cpu), "<= %.1f" % TARGET_PLAY_CPU_RATIO,
            cpu <= TARGET_PLAY_CPU_RATIO * ref_cpu)
        wake = median_of(rounds, phase, "wakeups")
        row("play, speed %d: wake-ups a second" % speed, "%.1f" % wake,
            "%.1f" % median_of(rounds, reference_key, "wakeups"), "",
            "<= %d/s" % TARGET_PLAY_WAKEUPS if speed == PLAY_SPEEDS[0] else "",
            wake <= TARGET_PLAY_WAKEUPS or speed != PLAY_SPEEDS[0])
        print("%-34s %10s %10s   (%.1f keys a second sent)" % (
            "  of them the main thread's", "%.1f" % median_of(rounds, phase, "main_wakeups"),
            "%.1f" % median_of(rounds, reference_key, "main_wakeups"),
            median_of(rounds, phase, "keys")))
    # The least work of play at the fastest speed, beside the same reference: what the target
    # leaves for everything else the game does in a move.
    floor_cpu = median_of(rounds, "play_floor", "cpu")
    floor_ref = median_of(rounds, "reference60_4", "cpu")
    print("%-34s %10s %10s %8s   (%.1f wake-ups a second)" % (
        "  the least play %d does (floor)" % PLAY_SPEEDS[1], "%.2f" % floor_cpu, "%.2f" % floor_ref,
        "%.2f" % (floor_cpu / floor_ref), median_of(rounds, "play_floor", "wakeups")))
    # Each round's ratio, the two measured side by side; their median.
    floor_ratio = statistics.median(r["play4"]["cpu"] / r["play_floor"]["cpu"] for r in rounds)
    row("play, speed %d: CPU against the floor" % PLAY_SPEEDS[1],
        "%.2f" % median_of(rounds, "play4", "cpu"), "%.2f" % floor_cpu, "%.2f" % floor_ratio,
        "<= %.1f" % TARGET_PLAY_FLOOR_RATIO, floor_ratio <= TARGET_PLAY_FLOOR_RATIO)
    rss = max(median_of(rounds, key, "rss_mb") for key in ("title", "menu", "play12"))
    ref_rss = median_of(rounds, "reference", "rss_mb")
    row("resident memory, MB (peak)", "%.1f" % rss, "%.1f" % ref_rss, "%.2f" % (rss / ref_rss),
        "<= %.2f" % TARGET_MEMORY_RATIO, rss <= TARGET_MEMORY_RATIO * ref_rss)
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
    if "sound" in rounds[0]:
        def sound_ms(case):
            return [statistics.median(statistics.median(r["sound"][case][program])
                                      for r in rounds) for program in (0, 1)]
        game_ms, ref_ms = sound_ms("closed")
        row("key to sound, ms (device opened)", "%.1f" % game_ms, "%.1f" % ref_ms,
            "%+.1f" % (game_ms - ref_ms), "<= +%.1f" % TARGET_KEY_TO_SOUND_SLACK_MS,
            game_ms - ref_ms <= TARGET_KEY_TO_SOUND_SLACK_MS)
        # The target is for a key that opens the device; this one is for comparison.
        game_ms, ref_ms = sound_ms("open")
        print("%-34s %10s %10s %8s" % ("key to sound, ms (device held)", "%.1f" % game_ms,
                                       "%.1f" % ref_ms, "%+.1f" % (game_ms - ref_ms)))
    for width, height in FULLSCREEN_SIZES:
        key = "fullscreen%dx%d" % (width, height)
        if key not in rounds[0]:
            continue
        for label, with_server in (("", False), (" + X", True)):
            def per_frame(program):
                values = [(r[key][program][0] + (r[key][program][1] if with_server else 0.0))
                          * 10.0 / r[key][program][2] for r in rounds]
                return statistics.median(values)
            game_ms, ref_ms = per_frame("game"), per_frame("reference")
            row("%dx%d: CPU ms a frame%s" % (width, height, label), "%.3f" % game_ms,
                "%.3f" % ref_ms, "%.2f" % (game_ms / ref_ms),
                "<= %.1f" % TARGET_FULLSCREEN_PER_FRAME_RATIO,
                game_ms <= TARGET_FULLSCREEN_PER_FRAME_RATIO * ref_ms)
    holes = [r["holes"] for r in rounds]
    row("holes in the title jingle (disk)", "%s" % max(h if h is not None else -1 for h in holes),
        "", "", "0", all(h == 0 for h in holes))
    size = os.path.getsize(os.path.join(build, "glimmerhunter")) / 1e6
    stripped = stripped_size(os.path.join(build, "glimmerhunter"))
    print("%-34s %10s" % ("program size, MB (stripped)",
                          "%.1f (%.1f)" % (size, stripped) if stripped else "%.1f" % size))
    print("medians of %d rounds" % len(rounds))
    game_maps, reference_maps = rounds[-1]["mappings"]
    differences = sorted(((game_maps.get(n, 0) - reference_maps.get(n, 0), n)
                          for n in set(game_maps) | set(reference_maps)), reverse=True)
    print("resident kB above the reference's, in the menu (last round): " + ", ".join(
        "%s %+d" % (n, d) for d, n in differences if abs(d) >= 40))


def stripped_size(path):
    if not shutil.which("strip"):
        return None
    with tempfile.NamedTemporaryFile() as copy:
        subprocess.run(["strip", "-o", copy.name, path], check=True)
        return os.path.getsize(copy.name) / 1e6


def ensure_tools():
    missing = [tool for tool in ("Xvfb", "xdotool", "openbox") if not shutil.which(tool)]
    if not missing:
        return
    packages = {"Xvfb": "xvfb", "xdotool": "xdotool", "openbox": "openbox"}
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    print("installing " + " ".join(packages[t] for t in missing), file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update"], env=env, check=True)
    subprocess.run(sudo + ["apt-get", "install", "-y"] + [packages[t] for t in missing],
                   env=env, check=True)


def start_xvfb(size=(1600, 1200)):
    for number in range(90, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists(
                "/tmp/.X%d-lock" % number):
            continue
        display = ":%d" % number
        server = subprocess.Popen(["Xvfb", display, "-screen", "0", "%dx%dx24" % size, "-br",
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
    parser.add_argument("--no-fullscreen", action="store_true",
                        help="leave out the fullscreen measurements")
    parser.add_argument("--sound", action="store_true",
                        help="also key to sound, through a PulseAudio server of its own")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sound = args.sound
    if sound and sound_missing():
        print("key to sound: skipped (%s)" % sound_missing(), file=sys.stderr)
        sound = False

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
            for size in FULLSCREEN_SIZES if not args.no_fullscreen else ():
                rounds[-1]["fullscreen%dx%d" % size] = fullscreen_round(build, size, args.seconds,
                                                                       args.settle)
            if sound:
                rounds[-1]["sound"] = sound_round(bench, i, tempfile.mkdtemp(dir=scratch),
                                                  args.settle)
        report(rounds, build)
    finally:
        stop(server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
