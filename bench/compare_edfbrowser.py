#!/usr/bin/env python3
"""Pages the same recording in our viewer and in EDFbrowser under Xvfb (1920 x 1080) and times
each key from the key press to the last change of the screen. Run by hand, not in CI:

    bench/compare_edfbrowser.py BUILD_DIR [--channels 256] [--rate 2048] [--seconds 120] [--keys 8]

The recording is written by tests/fixtures/paging_recording.py as Micromed (for us, opened by
BUILD_DIR/bench/bench_viewer_road --hold, which shows the real main window with its own data
folders and database) and as 16-bit EDF (for EDFbrowser, Debian's edfbrowser). Keys are sent with
xdotool; the screen is photographed with PIL's X grab as fast as it goes (its time per photograph
is printed and bounds the precision). Per viewer: the turn of each key at a reviewer's pace (one
key per 1.5 s), a burst of 100 keys 33 ms apart (from the last key to the last change), the peak
resident memory (VmHWM), and a picture of the last page in the script's work folder (VIEWER-last.png, printed), so
that what each viewer drew can be looked at. The photograph of the screen takes a few hundred ms
on a loaded machine (printed): turns shorter than that are not resolved. Each viewer shows its default page (ours: the canvas
width at 0.33 s/cm; EDFbrowser: 10 s) with its default filters.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import ImageGrab

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "fixtures", "paging_recording.py")


def grab(display):
    # A band across the upper traces: a whole screen takes too long to photograph.
    return np.asarray(ImageGrab.grab(bbox=(0, 120, 1920, 360), xdisplay=display))


def settle(display, start, quiet=0.6, limit=30.0):
    """Seconds from start to the last change of the screen, once it has been still for `quiet`."""
    last = grab(display)
    changed = None
    still_since = time.monotonic()
    while time.monotonic() - start < limit:
        now = grab(display)
        t = time.monotonic()
        if not np.array_equal(now, last):
            changed = t
            still_since = t
            last = now
        elif t - still_since > quiet:
            break
    return None if changed is None else changed - start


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
    subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display), check=False)


def page(name, display, pid, keys, out):
    # The viewer's biggest window takes the keys (there is no window manager to give focus).
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True,
                           env=dict(os.environ, DISPLAY=display)).stdout.split()
    for window in found:
        xdotool(display, "windowfocus", "--sync", window)
    xdotool(display, "mousemove", "960", "300")
    time.sleep(2.0)
    settle(display, time.monotonic())
    turns = []
    for _ in range(keys):
        start = time.monotonic()
        xdotool(display, "key", "Right")
        t = settle(display, start)
        turns.append(t if t is not None else float("nan"))
        time.sleep(1.5)
    xdotool(display, "key", "--delay", "33", *(["Right"] * 100))
    burst = settle(display, time.monotonic())
    ImageGrab.grab(xdisplay=display).save(out)
    good = [t for t in turns if t == t]
    return {
        "viewer": name,
        "turn_median_ms": statistics.median(good) * 1e3 if good else None,
        "turn_p95_ms": sorted(good)[min(len(good) - 1, int(0.95 * len(good)))] * 1e3 if good else None,
        "turns_ms": [round(t * 1e3) if t == t else None for t in turns],
        "burst_settle_ms": None if burst is None else burst * 1e3,
        "peak_MB": peak_kb(pid) / 1024.0,
        "picture": out,
    }


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--channels", type=int, default=256)
    ap.add_argument("--rate", type=int, default=2048)
    ap.add_argument("--seconds", type=int, default=120)
    ap.add_argument("--keys", type=int, default=8)
    ap.add_argument("--display", default=":93")
    args = ap.parse_args(argv)
    work = tempfile.mkdtemp(prefix="compare_edfbrowser-")
    trc = os.path.join(work, "r.TRC")
    edf = os.path.join(work, "r.edf")
    subprocess.run([sys.executable, FIXTURE, trc, "--channels", str(args.channels), "--rate", str(args.rate),
                    "--seconds", str(args.seconds), "--edf", edf], check=True)
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"])
    time.sleep(1.5)
    env = dict(os.environ, DISPLAY=args.display, QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="run-"))
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    grab_ms = []
    for _ in range(10):
        t = time.monotonic()
        grab(args.display)
        grab_ms.append((time.monotonic() - t) * 1e3)
    results = []
    try:
        # Ours: the window of bench_viewer_road --hold (its child shows it; "drawn" when the first
        # page is there).
        start = time.monotonic()
        ours = subprocess.Popen([os.path.join(args.build, "bench", "bench_viewer_road"), "--hold", trc], env=env,
                                stdout=subprocess.PIPE, text=True)
        line = ours.stdout.readline()
        first = time.monotonic() - start
        child = subprocess.run(["pgrep", "-P", str(ours.pid)], capture_output=True, text=True).stdout.split()
        pid = int(child[0]) if child else ours.pid
        r = page("Quorvex", args.display, pid, args.keys, os.path.join(work, "Quorvex-last.png"))
        r["first_page_s"] = round(first, 2)
        r["said"] = line.strip()
        results.append(r)
        # The window is the child of the --hold process.
        subprocess.run(["kill", str(pid)], check=False)
        ours.terminate()
        ours.wait(10)
        time.sleep(1)
        # EDFbrowser on the EDF file.
        start = time.monotonic()
        theirs = subprocess.Popen(["edfbrowser", edf], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xdotool(args.display, "search", "--sync", "--onlyvisible", "--name", "EDFbrowser")
        # It asks which signals to show: all are selected; "Add signal(s)", then "Close".
        time.sleep(2.0)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(theirs.pid)],
                               capture_output=True, text=True, env=env).stdout.split()
        for window in found:
            xdotool(args.display, "windowfocus", "--sync", window)
        xdotool(args.display, "key", "--delay", "300", "alt+a", "alt+c")
        # Without a window manager it keeps its first size: the whole screen, as ours.
        for window in found:
            xdotool(args.display, "windowmove", window, "0", "0")
            xdotool(args.display, "windowsize", window, "1920", "1080")
        first = settle(args.display, start, quiet=1.0)
        r = page("EDFbrowser", args.display, theirs.pid, args.keys, os.path.join(work, "EDFbrowser-last.png"))
        r["first_page_s"] = None if first is None else round(first, 2)
        results.append(r)
        theirs.terminate()
        theirs.wait(10)
    finally:
        xvfb.terminate()
    print("recording: %d channels at %d Hz, %d s; photograph of the screen takes %.0f ms (median)"
          % (args.channels, args.rate, args.seconds, statistics.median(grab_ms)))
    for r in results:
        print(r)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
