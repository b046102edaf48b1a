#!/usr/bin/env python3
"""Pages the same recording in our viewer and in EDFbrowser under Xvfb (1920 x 1080) and times
each key from the key press to the last change of the screen. Run by hand, not in CI:

    bench/compare_edfbrowser.py BUILD_DIR [--channels 256] [--rate 2048] [--seconds 120]
                                [--page 10] [--keys 8] [--burst 100]

The recording is written by tests/fixtures/paging_recording.py as Micromed (for us, opened by
BUILD_DIR/bench/bench_viewer_road --hold, which shows the real main window with its own data
folders and database) and as 16-bit EDF (for EDFbrowser, Debian's edfbrowser). Both viewers show
pages of --page seconds with the filters our viewer has on by default (notch 50 Hz, high-pass
0.5 Hz, low-pass 70 Hz): ours from its user settings, EDFbrowser from a montage file of all
signals, each with a second-order Butterworth high-pass and low-pass and a notch of Q 30.

Keys are pressed through the X test extension (libXtst, the library xdotool uses) at a known moment;
ours pages with the right arrow, EDFbrowser with Page Down (its arrows shift a tenth of a page). The
screen is read from Xvfb's own frame buffer, which the server keeps in a file (-fbdir, in /dev/shm)
that this script maps into memory: a look at the whole screen costs about a millisecond (printed),
so turns are resolved to about that; the script keeps for that looking the one of the processors it
may use that has taken the fewest interrupts of devices, the screen server and the viewers run on the
others, and each viewer's line says the time between two looks around each turn's last change
(look_gaps_ms, the largest as look_gap_largest_ms: what a turn may be overstated by). Per viewer:
the turn of each key at a reviewer's pace (a key once the screen has been still for 2.5 s, and 1.5
s more) with how long the viewer's main thread ran and waited for a processor in it
(main_thread_ms, from the scheduler's statistics: a long turn's own work against the machine's), a
burst of keys 33 ms apart (from the last key to the last change), the time from the viewer's start
to its first page (ours from its process's start, which bench_viewer_road --show reports;
EDFbrowser from its launch to the last change of its first screen), the peak resident memory
(VmHWM), and a picture of the last page in the script's work folder (VIEWER-last.png, printed), so
that what each viewer drew can be looked at.
"""
import argparse
import ctypes
import mmap
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "fixtures", "paging_recording.py")


class FrameBuffer:
    """The screen as Xvfb draws it: its frame buffer file (XWD layout) mapped into memory."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.map = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        # XWD header: 25 big-endian 32-bit fields, then the window name; the colour map entries
        # (12 bytes each) follow the header, and the pixels the colour map.
        fields = struct.unpack(">25I", self.map[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        bits_per_pixel, bytes_per_line, colours = fields[11], fields[12], fields[19]
        if bits_per_pixel != 32:
            raise RuntimeError("expected 32 bits per pixel, the frame buffer has %d" % bits_per_pixel)
        offset = header_size + 12 * colours
        self.width, self.height = width, height
        self.pixels = np.frombuffer(self.map, dtype=np.uint8, count=bytes_per_line * height,
                                    offset=offset).reshape(height, bytes_per_line)
        self.words = self.pixels.view(np.uint64)

    def snapshot(self):
        return self.words.copy()

    def same(self, snapshot):
        return np.array_equal(self.words, snapshot)

    def save_png(self, path):
        rgb = self.pixels[:, :self.width * 4].reshape(self.height, self.width, 4)[:, :, 2::-1]
        raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


class Keyboard:
    """Key presses through the X test extension, each at the moment it is called."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)

    def press(self, name):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)


# How long before the look that saw the last change of a turn the look before it was: the change
# came in that time, so a turn is known to that resolution (about a millisecond when nothing
# stops the looking). With "pid", the scheduler's figures of that process's main thread are also
# taken at each change seen ("at_change").
LOOKS = {"gap": 0.0, "pid": None, "at_change": None}


def thread_times(pid):
    """(running, waiting for a processor) of the process's main thread so far, in nanoseconds,
    as the scheduler counts them (/proc/PID/task/PID/schedstat)."""
    try:
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
            fields = f.read().split()
        return int(fields[0]), int(fields[1])
    except (OSError, IndexError, ValueError):
        return None


def settle(screen, start, quiet=2.5, limit=30.0, before=None):
    """Seconds from start to the last change of the screen, once it has been still for `quiet`;
    changes are counted against `before` (a snapshot) when given, else against the screen now."""
    last = screen.snapshot() if before is None else before
    changed = None
    still_since = previous = time.monotonic()
    while time.monotonic() - start < limit:
        t = time.monotonic()
        if not screen.same(last):
            changed = t
            still_since = t
            last = screen.snapshot()
            # The change came between the look before this one and this one.
            LOOKS["gap"] = t - max(previous, start)
            if LOOKS["pid"]:
                LOOKS["at_change"] = thread_times(LOOKS["pid"])
        elif t - still_since > quiet:
            break
        previous = t
    return None if changed is None else changed - start


def quietest(cores):
    """Of the given processors, the one that has taken the fewest interrupts of devices (a disk's
    completions land on one processor, whose work then stops the looking for milliseconds)."""
    counts = dict.fromkeys(cores, 0)
    try:
        with open("/proc/interrupts") as f:
            columns = ["CPU%d" % c for c in range(4096)]
            header = f.readline().split()
            index = {name: i for i, name in enumerate(header)}
            for line in f:
                fields = line.split()
                # Devices have numbered lines; the processors' own (timer, calls between them) do not.
                if not fields or not fields[0].rstrip(":").isdigit():
                    continue
                for c in cores:
                    i = index.get(columns[c]) if c < len(columns) else None
                    if i is not None and i + 1 < len(fields) and fields[i + 1].isdigit():
                        counts[c] += int(fields[i + 1])
    except OSError:
        return cores[-1]
    return min(cores, key=lambda c: (counts[c], -c))


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display), check=False,
                          capture_output=True, text=True).stdout


def windows_of(display, pid):
    return xdotool(display, "search", "--onlyvisible", "--pid", str(pid)).split()


def page(name, display, screen, keyboard, pid, key, keys, burst, out):
    # The viewer's windows take the keys (there is no window manager to give focus).
    for window in windows_of(display, pid):
        xdotool(display, "windowfocus", "--sync", window)
    xdotool(display, "mousemove", "1900", "1070")
    # The first key from the test extension's own keyboard device makes the server tell every
    # client that the keyboard changed, and a Qt program then fetches the whole key map from the
    # server (a dozen round trips, 3-4 ms). A reviewer's keyboard is the server's keyboard long
    # before the first page turn; a Shift, which turns no page, takes that change out of the turns.
    keyboard.press("Shift_L")
    time.sleep(2.0)
    settle(screen, time.monotonic())
    turns = []
    gaps = []
    # Per turn, how long the viewer's main thread (the window's) ran and waited for a processor
    # from the key to the last change seen: of a long turn, what the viewer did and what the
    # machine made it wait.
    thread = []
    for _ in range(keys):
        # The screen before the key: a viewer that turns the page before the first look after
        # the key would otherwise show no change at all.
        before = screen.snapshot()
        LOOKS["gap"] = 0.0
        LOOKS["pid"] = pid
        LOOKS["at_change"] = None
        at_key = thread_times(pid)
        start = time.monotonic()
        keyboard.press(key)
        t = settle(screen, start, before=before)
        LOOKS["pid"] = None
        turns.append(t if t is not None else float("nan"))
        gaps.append(LOOKS["gap"])
        at_change = LOOKS["at_change"]
        thread.append([round((at_change[i] - at_key[i]) / 1e6, 2) for i in (0, 1)]
                      if at_key and at_change else None)
        time.sleep(1.5)
    # A burst of keys held down; the caller keeps it inside the recording (keys past its end turn
    # nothing in ours and empty pages in EDFbrowser).
    settled = None
    if burst > 0:
        for _ in range(burst - 1):
            keyboard.press(key)
            time.sleep(0.033)
        start = time.monotonic()
        keyboard.press(key)
        settled = settle(screen, start)
    screen.save_png(out)
    good = sorted(t for t in turns if t == t)
    return {
        "viewer": name,
        "turn_median_ms": round(statistics.median(good) * 1e3, 1) if good else None,
        "turn_p95_ms": round(good[min(len(good) - 1, int(0.95 * len(good)))] * 1e3, 1) if good else None,
        "turns_ms": [round(t * 1e3, 1) if t == t else None for t in turns],
        # The time between the look that saw each turn's last change and the look before it.
        "look_gap_largest_ms": round(max(gaps) * 1e3, 1) if gaps else None,
        "look_gaps_ms": [round(g * 1e3, 1) for g in gaps],
        # [ran, waited] ms of the main thread in each turn (None where no change was seen).
        "main_thread_ms": thread,
        "burst_settle_ms": None if settled is None else round(settled * 1e3, 1),
        "peak_MB": round(peak_kb(pid) / 1024.0),
        "picture": out,
    }


def montage(path, channels, rate, page_seconds):
    """All signals of the EDF file with our default filters, at 70 uV/cm, pages of the given length."""

    def fid(kind, hz, order):
        return ("    <fidfilter>\n      <type>%d</type>\n      <frequency>%.10f</frequency>\n"
                "      <frequency2>%.10f</frequency2>\n      <ripple>-1.0</ripple>\n      <order>%d</order>\n"
                "      <model>0</model>\n    </fidfilter>\n" % (kind, hz, hz * 1.12, order))

    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n<EDFbrowser_montage>\n')
        for c in range(channels):
            f.write("  <signalcomposition>\n    <num_of_signals>1</num_of_signals>\n    <voltpercm>70.0</voltpercm>\n"
                    "    <screen_offset>0.0</screen_offset>\n    <polarity>1</polarity>\n    <color>12</color>\n"
                    "    <fidfilter_cnt>3</fidfilter_cnt>\n    <ravg_filter_cnt>0</ravg_filter_cnt>\n"
                    "    <signal>\n      <edfindex>%d</edfindex>\n      <factor>1</factor>\n    </signal>\n" % c)
            # High-pass 0.5 Hz and low-pass 70 Hz (second-order Butterworth); notch 50 Hz, Q 30.
            f.write(fid(0, 0.5, 2))
            if 70.0 < 0.95 * rate / 2:
                f.write(fid(1, 70.0, 2))
            f.write(fid(2, 50.0, 30))
            f.write("  </signalcomposition>\n")
        f.write("  <pagetime>%d</pagetime>\n</EDFbrowser_montage>\n" % int(page_seconds * 1e7))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--channels", type=int, default=256)
    ap.add_argument("--rate", type=int, default=2048)
    ap.add_argument("--seconds", type=int, default=120)
    ap.add_argument("--page", type=float, default=10.0, help="seconds per page in both viewers")
    ap.add_argument("--keys", type=int, default=8)
    ap.add_argument("--burst", type=int, default=100)
    ap.add_argument("--display", default=":93")
    ap.add_argument("--only", choices=["Quorvex", "EDFbrowser"], help="run one viewer only")
    args = ap.parse_args(argv)
    work = tempfile.mkdtemp(prefix="compare_edfbrowser-")
    trc = os.path.join(work, "r.TRC")
    edf = os.path.join(work, "r.edf")
    mtg = os.path.join(work, "r.mtg")
    subprocess.run([sys.executable, FIXTURE, trc, "--channels", str(args.channels), "--rate", str(args.rate),
                    "--seconds", str(args.seconds), "--edf", edf], check=True)
    montage(mtg, args.channels, args.rate, args.page)
    # The burst ends on the recording's last whole page at most.
    burst = max(0, min(args.burst, int(args.seconds // args.page) - args.keys - 2))
    # The frame buffer file lives in memory (/dev/shm) where there is such a folder: the server
    # rewrites it at every change of the screen, and on a disk the kernel writes its pages back
    # while the viewers are timed.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    fbdir = tempfile.mkdtemp(prefix="compare_edfbrowser-fb-", dir=memory or work)
    # This script looks at the screen without pause while a turn is timed: it keeps one of the
    # processors it may use to itself, and the screen server and the viewers run on the others,
    # so that the looking does not take processor time from what it times.
    cores = sorted(os.sched_getaffinity(0))
    looking = quietest(cores)
    others = set(cores) - {looking} if len(cores) >= 3 else None
    apart = (lambda: os.sched_setaffinity(0, others)) if others else None
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                             "-fbdir", fbdir], preexec_fn=apart)
    if others:
        os.sched_setaffinity(0, {looking})
    for _ in range(100):
        if os.path.exists(os.path.join(fbdir, "Xvfb_screen0")):
            break
        time.sleep(0.05)
    time.sleep(0.5)
    screen = FrameBuffer(os.path.join(fbdir, "Xvfb_screen0"))
    keyboard = Keyboard(args.display)
    env = dict(os.environ, DISPLAY=args.display, QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="run-"))
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    look_ms = []
    last = screen.snapshot()
    for _ in range(50):
        t = time.monotonic()
        screen.same(last)
        look_ms.append((time.monotonic() - t) * 1e3)
    results = []
    try:
        if args.only in (None, "Quorvex"):
            # Ours: the window of bench_viewer_road --hold (its child shows it and says "drawn" once
            # the page of the asked length is there).
            ours = subprocess.Popen([os.path.join(args.build, "bench", "bench_viewer_road"), "--hold", trc,
                                     str(args.page)], env=env, stdout=subprocess.PIPE, text=True,
                                     preexec_fn=apart)
            line = ours.stdout.readline()
            child = subprocess.run(["pgrep", "-P", str(ours.pid)], capture_output=True, text=True).stdout.split()
            pid = int(child[0]) if child else ours.pid
            r = page("Quorvex", args.display, screen, keyboard, pid, "Right", args.keys, burst,
                     os.path.join(work, "Quorvex-last.png"))
            r["said"] = line.strip()
            # From the viewer process's own start (the program that holds it first makes a database).
            said = line.split()
            r["start_to_first_page_s"] = float(said[said.index("first") + 1]) if "first" in said else None
            results.append(r)
            # The window is the child of the --hold process, which then ends by itself and
            # removes its temporary folder (its database among it); ended only when it does not.
            subprocess.run(["kill", str(pid)], check=False)
            try:
                ours.wait(10)
            except subprocess.TimeoutExpired:
                ours.terminate()
                ours.wait(10)
            time.sleep(1)
        if args.only in (None, "EDFbrowser"):
            # EDFbrowser on the EDF file with the montage: no signal dialog.
            empty = screen.snapshot()
            start = time.monotonic()
            theirs = subprocess.Popen(["edfbrowser", edf, mtg], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, preexec_fn=apart)
            xdotool(args.display, "search", "--sync", "--onlyvisible", "--name", "EDFbrowser")
            # Without a window manager it keeps its first size: the whole screen, as ours.
            for window in windows_of(args.display, theirs.pid):
                xdotool(args.display, "windowmove", window, "0", "0")
                xdotool(args.display, "windowsize", window, "1920", "1080")
            first = settle(screen, start, before=empty)
            r = page("EDFbrowser", args.display, screen, keyboard, theirs.pid, "Next", args.keys, burst,
                     os.path.join(work, "EDFbrowser-last.png"))
            r["start_to_page_s"] = None if first is None else round(first, 2)
            results.append(r)
            theirs.terminate()
            theirs.wait(10)
    finally:
        xvfb.terminate()
        xvfb.wait(10)
        shutil.rmtree(env["XDG_RUNTIME_DIR"], ignore_errors=True)
        # The work folder keeps only the pictures: the recordings and the frame buffer take a
        # quarter of a gigabyte at 256 channels and 2 kHz.
        for path in (trc, edf, mtg):
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(fbdir, ignore_errors=True)
    print("recording: %d channels at %d Hz, %d s, pages of %g s, a burst of %d keys; a look at the whole screen "
          "takes %.1f ms (median); load %s" % (args.channels, args.rate, args.seconds, args.page, burst,
                                               statistics.median(look_ms), open("/proc/loadavg").read().split()[:3]))
    for r in results:
        print(r)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
