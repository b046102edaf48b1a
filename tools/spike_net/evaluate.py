#!/usr/bin/python3
"""Measures the trained spike network on generated EEG that training never saw.

    /usr/bin/python3 tools/spike_net/evaluate.py WEIGHTS.pt [--recordings 20] [--free-minutes 120]

Spikes: recordings of seeds 5000 and up (training uses 1000 and up), each spike of a random kind
and field at 2, 3, 4, 6 or 8 times the background RMS of its largest electrode, with artefacts.
A spike counts as found when a detection lies within 50 ms of its peak. Prints the sensitivity
per kind and factor. False detections: spike-free recordings with artefacts (seeds 6000 and up),
detections per minute. Detections are the module's candidates before its own peak search
(model.detect): the network over whole batches, pMin 0.5, candidates closer than 80 ms merged.
"""
import argparse
import os
import sys
from multiprocessing import Pool

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as M  # noqa: E402

FACTORS = (2.0, 3.0, 4.0, 6.0, 8.0)
SECONDS = 8192 * 10 / M.RATE          # ten whole batches (320 s)


def spiky(i):
    eeg, spikes = M.G.spike_recording(SECONDS, M.RATE, 5000 + i, per_minute=20.0, factors=FACTORS)
    return M.prepare(eeg), spikes


def free(i):
    eeg, _ = M.G.spike_recording(SECONDS, M.RATE, 6000 + i, per_minute=0.0)
    return M.prepare(eeg)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("weights")
    ap.add_argument("--recordings", type=int, default=20)
    ap.add_argument("--free-minutes", type=float, default=120.0)
    ap.add_argument("--pmin", type=float, default=0.5)
    a = ap.parse_args(argv)
    torch.set_num_threads(2)
    net = M.SpikeNet(M.BATCH)
    net.load_state_dict(torch.load(a.weights))
    net.eval()
    tol = int(0.05 * M.RATE)
    hits = {}
    with Pool(2) as pool:
        recs = pool.map(spiky, range(a.recordings))
    for deriv, spikes in recs:
        found = M.detect(net, deriv, a.pmin)
        for s in spikes:
            peak = int(round(s["time"] * M.RATE))
            if peak >= deriv.shape[0] // M.BATCH * M.BATCH:
                continue
            ok = found.size > 0 and np.min(np.abs(found - peak)) <= tol
            hits.setdefault((s["kind"], s["factor"]), []).append(ok)
    print("sensitivity (found within 50 ms / spikes) per kind and factor of background RMS:")
    print("%-11s" % "kind" + "".join("%12s" % ("%gx" % f) for f in FACTORS))
    for kind in M.G.SPIKE_KINDS:
        row = []
        for f in FACTORS:
            h = hits.get((kind, f), [])
            row.append("%5.1f%% (%3d)" % (100.0 * np.mean(h), len(h)) if h else "-")
        print("%-11s" % kind + "".join("%12s" % r for r in row))
    at3 = [ok for (k, f), h in hits.items() if f >= 3.0 for ok in h]
    print("all kinds at 3x or more: %.1f%% of %d" % (100.0 * np.mean(at3), len(at3)))
    count = int(np.ceil(a.free_minutes * 60.0 / SECONDS))
    with Pool(2) as pool:
        frees = pool.map(free, range(count))
    false = sum(M.detect(net, d, a.pmin).size for d in frees)
    minutes = count * SECONDS / 60.0
    print("false detections on %.0f min of spike-free EEG with artefacts: %d (%.2f per minute)" % (
        minutes, false, false / minutes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
