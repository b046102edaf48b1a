#!/usr/bin/python3
"""Independent figures for the trend module tests, from numpy and scipy.

Usage: trend_reference.py <mode> <folder>. The folder holds params.json and x.bin (float32,
channel after channel, all samples of one channel together); the result goes to out.bin
(float64, cycle after cycle, channel after channel inside a cycle).

  linelength: params spc, win: sum |diff| over the newest `win` samples that exist at the end
              of every cycle; NaN marks an absent sample, whose differences do not count.
  envelope:   params spc, fs, fc, cal: |x| * cal through scipy.signal.lfilter with the raised
              cosine kernel, then the smallest and the largest filtered value of every cycle,
              clipped at 0 (min of every channel, then max of every channel, per cycle).
  csi:        params count, least: x is a list of RR intervals; the modified CSI (0.7071-rotated
              Poincare extents, +-4 SD, L^2 / T) of the last `count` (or fewer) intervals
              before every end from `least` intervals on.
  linkage:    params cutoff: x is a condensed distance list; scipy's average-linkage heights,
              then the flat cluster number of every item cut at `cutoff`.
"""
import json
import os
import sys

import numpy as np
from scipy import signal


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    p = json.load(open(os.path.join(folder, "params.json")))
    x = np.fromfile(os.path.join(folder, "x.bin"), dtype=np.float32).astype(np.float64)
    x = x.reshape(p["channels"], -1)
    spc = p.get("spc", 1)
    cycles = x.shape[1] // spc
    out = []
    if mode == "linelength":
        win = p["win"]
        for k in range(cycles):
            end = (k + 1) * spc
            seg = x[:, max(0, end - win):end]
            out.extend(np.nansum(np.abs(np.diff(seg, axis=1)), axis=1))
    elif mode == "envelope":
        fs, fc, cal = p["fs"], p["fc"], p["cal"]
        L = int(np.floor(fs / fc))
        i = np.arange(-L, L + 1)
        h = (fc / fs) * (0.5 * np.cos(i * np.pi * fc / fs) + 0.5)
        y = signal.lfilter(h, [1.0], np.abs(x) * cal, axis=1)
        for k in range(cycles):
            blk = y[:, k * spc:(k + 1) * spc]
            out.extend(np.maximum(blk.min(axis=1), 0.0))
            out.extend(np.maximum(blk.max(axis=1), 0.0))
    elif mode == "linkage":
        from scipy.cluster import hierarchy
        d = x[0]
        z = hierarchy.linkage(d, method="average")
        labels = hierarchy.fcluster(z, t=p["cutoff"], criterion="distance")
        out.extend(z[:, 2])
        out.extend(labels)
    elif mode == "csi":
        # x: RR intervals in time order; the modified cardiac sympathetic index of the last (at
        # most) `count` intervals before every end from `least` intervals on.
        rr = x[0].astype(np.float32)
        n = p["count"]
        for end in range(p["least"], len(rr) + 1):
            v = rr[max(0, end - n):end]
            t = np.abs(v[:-1] - v[1:]) * np.float32(0.7071)
            l = np.abs(v[:-1] + v[1:]) * np.float32(0.7071)
            ext = []
            for s in (t, l):
                c = s - s.mean()
                sd = np.sqrt(np.sum(c * c) / (len(c) - 1))
                inside = c[np.abs(c) <= 4 * sd]
                ext.append(inside.max() - inside.min())
            out.append(ext[1] ** 2 / ext[0])
    else:
        sys.exit("unknown mode " + mode)
    np.asarray(out, dtype=np.float64).tofile(os.path.join(folder, "out.bin"))


if __name__ == "__main__":
    main()
