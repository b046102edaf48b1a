#!/usr/bin/python3
"""Reads X window dumps (xwd) of the trend window, as run.sh takes them.

usage: trend-window-shot.py zoom-in WINDOW.xwd
           prints "X Y", the centre of the zoom button with the plus icon (a shorter span), in the
           window's coordinates
       trend-window-shot.py seizure WINDOW.xwd BEGIN RGB CENTRE
           at the 30-minute zoom with the view centred on the cursor time CENTRE: finds the
           seizure strip's triangle of colour RGB ("r,g,b") and the time line's major ticks (one
           every 5 minutes of the clock, named with the help of CENTRE), and checks the triangle's
           x against the x of the stored marker begin BEGIN ("yyyy-mm-dd hh:mm:ss[.fff]") on that
           ruler; exit 0 within 2 px, else 1

The navigation icons are drawn in #37474f; the plus is the one with four empty corners. The strip
is the first plot row; its canvas is rgb(235,235,235).
"""
import datetime
import os
import sys

import numpy
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_to_png import read_xwd  # noqa: E402

CANVAS = numpy.array([235, 235, 235])


def image(path):
    width, height, rows = read_xwd(path)
    return numpy.frombuffer(b"".join(rows), dtype=numpy.uint8).reshape(height, width, 3).astype(int)


def zoom_in(img):
    height = img.shape[0]
    top = max(0, height - 90)
    part = img[top:]
    # The icons are drawn small and smoothed: every pixel darker than the background with the
    # icons' blue tint belongs to one.
    mask = (part.mean(axis=2) < 200) & (part[:, :, 2] >= part[:, :, 0] + 8)
    labels, count = ndimage.label(mask)
    found = []
    for index, box in enumerate(ndimage.find_objects(labels), start=1):
        ys, xs = box
        h, w = ys.stop - ys.start, xs.stop - xs.start
        if not (5 <= w <= 20 and 5 <= h <= 20):
            continue
        piece = labels[box] == index
        corners = [piece[:2, :2], piece[:2, -2:], piece[-2:, :2], piece[-2:, -2:]]
        if any(c.any() for c in corners):
            continue
        if not piece[h // 2, :].sum() >= w - 2 or not piece[:, w // 2].sum() >= h - 2:
            continue
        found.append(((xs.start + xs.stop - 1) / 2.0, top + (ys.start + ys.stop - 1) / 2.0))
    if not found:
        raise SystemExit("trend-window-shot: no plus icon in the navigation row")
    x, y = max(found)
    print("%d %d" % (round(x), round(y)))


def parse_time(text):
    for form in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S"):
        try:
            return datetime.datetime.strptime(text.strip(), form)
        except ValueError:
            pass
    raise SystemExit("trend-window-shot: not a time: %r" % text)


def triangle_of(img, colour):
    """The mean x and the bottom row of the downward triangle of that colour (wider at its top
    than at its bottom, unlike the square type icons of the marker list)."""
    mask = numpy.abs(img - colour).max(axis=2) <= 2
    labels, _ = ndimage.label(mask)
    best = None
    for index, box in enumerate(ndimage.find_objects(labels), start=1):
        piece = labels[box] == index
        if piece.sum() < 12:
            continue
        widths = piece.sum(axis=1)
        if widths[0] <= widths[-1] + 2:
            continue
        ys, xs = numpy.nonzero(piece)
        candidate = (box[0].start, xs.mean() + box[1].start, box[0].stop - 1)
        if best is None or candidate[0] < best[0]:
            best = candidate
    if best is None:
        raise SystemExit("trend-window-shot: no triangle of colour %s" % (tuple(colour),))
    return best[1], best[2]


def tick_columns(img, below):
    """The x of the time line's major ticks: the lowest row under `below` whose dark pixels are
    single columns, at least four, evenly spaced."""
    grey = img.mean(axis=2)
    flat = (numpy.abs(img[:, :, 0] - img[:, :, 1]) <= 12) & (numpy.abs(img[:, :, 1] - img[:, :, 2]) <= 12)
    dark = (grey < 200) & flat
    found = None
    for y in range(below, img.shape[0]):
        xs = numpy.flatnonzero(dark[y])
        if len(xs) < 4 or len(xs) > 40:
            continue
        gaps = numpy.diff(xs)
        if gaps.min() < 30:
            continue
        if gaps.max() - gaps.min() > 2:
            continue
        found = xs
    if found is None:
        raise SystemExit("trend-window-shot: no row of evenly spaced time ticks")
    return found


def seizure(img, begin_text, rgb, centre_text):
    colour = numpy.array([int(v) for v in rgb.split(",")])
    begin = parse_time(begin_text)
    centre = parse_time(centre_text)
    triangle_x, tip = triangle_of(img, colour)
    # The strip's canvas under the tip: its middle is the view's centre, the typed cursor time.
    # Only the strip's own stretch of that row counts: the selected triangle's black outline and
    # the cursor line cut it for a few pixels, while the marker list beside the plots can show
    # the canvas grey as well, and would move the middle.
    row = img[tip + 2]
    canvas = numpy.flatnonzero(numpy.abs(row - CANVAS).max(axis=1) <= 1)
    pieces = numpy.split(canvas, numpy.flatnonzero(numpy.diff(canvas) > 20) + 1) if canvas.size else []
    strip = [p for p in pieces if p.size and p[0] - 20 <= triangle_x <= p[-1] + 20]
    if not strip or strip[0][-1] - strip[0][0] < 100:
        raise SystemExit("trend-window-shot: no strip canvas under the triangle")
    middle = (strip[0][0] + strip[0][-1]) / 2.0
    ticks = tick_columns(img, tip + 40)
    spacing = float(numpy.median(numpy.diff(ticks)))
    per_second = spacing / 300.0
    # Each tick is a 5-minute boundary of the clock; the view's centre names them.
    named = []
    for x in ticks:
        approx = centre + datetime.timedelta(seconds=(x - middle) / per_second)
        seconds = round((approx - approx.replace(minute=0, second=0, microsecond=0)).total_seconds() / 300.0) * 300
        named.append((x, approx.replace(minute=0, second=0, microsecond=0) + datetime.timedelta(seconds=seconds)))
    x0, t0 = min(named, key=lambda n: abs((begin - n[1]).total_seconds()))
    expected = x0 + (begin - t0).total_seconds() * per_second
    print("time ticks every %.1f px (%.3f px/s); tick %s at x %d; the marker begin %s expects x %.1f; "
          "the triangle stands at x %.1f: %.2f px off (limit 2)"
          % (spacing, per_second, t0.strftime("%H:%M:%S"), x0, begin, expected, triangle_x, triangle_x - expected))
    return abs(triangle_x - expected) <= 2


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "zoom-in":
        zoom_in(image(sys.argv[2]))
    elif len(sys.argv) == 6 and sys.argv[1] == "seizure":
        sys.exit(0 if seizure(image(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]) else 1)
    else:
        raise SystemExit(__doc__)
