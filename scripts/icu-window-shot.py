#!/usr/bin/python3
"""Reads X window dumps (xwd) of the ICU trend window, as run.sh takes them.

usage: icu-window-shot.py marker-bar WINDOW.xwd RGB
           prints "X Y W", the centre and the width of the widest bar of colour RGB ("r,g,b") in
           the marker strip (the seizure markers' bars), in the window's coordinates; exit 1 when
           there is none
"""
import os
import sys

import numpy
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_to_png import read_xwd  # noqa: E402


def image(path):
    width, height, rows = read_xwd(path)
    return numpy.frombuffer(b"".join(rows), dtype=numpy.uint8).reshape(height, width, 3).astype(int)


def widest_bar(img, rgb):
    mask = numpy.all(img == numpy.array(rgb), axis=2)
    labels, count = ndimage.label(mask)
    best = None
    for index, box in enumerate(ndimage.find_objects(labels), start=1):
        ys, xs = box
        w, h = xs.stop - xs.start, ys.stop - ys.start
        if h < 4:
            continue
        if best is None or w > best[2]:
            best = ((xs.start + xs.stop - 1) / 2.0, (ys.start + ys.stop - 1) / 2.0, w)
    return best


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "marker-bar":
        sys.exit(__doc__)
    img = image(sys.argv[2])
    rgb = [int(v) for v in sys.argv[3].split(",")]
    bar = widest_bar(img, rgb)
    if bar is None:
        print("no bar of colour %s in the marker strip" % sys.argv[3])
        sys.exit(1)
    x, y, w = bar
    print("%d %d %d" % (round(x), round(y), w))


if __name__ == "__main__":
    main()
