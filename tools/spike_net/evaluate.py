#!/usr/bin/python3
"""Measures the trained spike network on generated EEG that training never saw.

    /usr/bin/python3 tools/spike_net/evaluate.py [WEIGHTS.pt] [--recordings 20] [--free-minutes 120]
        [--spike-seed 5000] [--free-seed 6000] [--pmin 0.5] [--raw] [--sweep 0.3,0.4,...]
        [--write-recordings DIR] [--module-peaks DIR]

Spikes: recordings of seeds --spike-seed and up, each spike of a random kind and field at 2, 3,
4, 6 or 8 times the background RMS of its largest electrode, with artefacts. A spike counts as
found when a detection lies within 50 ms of its peak. Prints the sensitivity and the timing error
(detection minus peak of the found ones: median and 95th percentile of its size) per kind and
factor. False detections: spike-free recordings with artefacts (seeds --free-seed and up),
detections per minute and per hour. Detections are the module's candidates before its own peak
search (model.detect): the network over whole batches, pMin 0.5, candidates closer than 80 ms
merged.

Seeds: training uses 1000 to 3999; the defaults 5000 / 6000 are the validation sets on which
thresholds and training choices are made; 9100 / 9600 and 12100 / 12600 are held out for the
figures reported (never looked at while choosing). --raw feeds the derivations of the EEG as it comes (electrode
offsets, mains hum and muscle above 47 Hz included), as the engine gives it; without it the EEG
is band-passed first (model.prepare), much as the spike pipeline's PrepareEEG band-passes it before
the module. --sweep also prints, per threshold
listed, the sensitivity at 3x and at 3x or more and the false detections per minute (for choosing
the operating point on the validation sets).

The spike module itself: --write-recordings DIR writes the recordings (referential, as they
come) as DIR/spike-SEED.f32 and DIR/free-SEED.f32 and stops; `build/bench/bench_kalvo_detection
--peaks DIR` runs the spike plug-in's pipeline (PrepareEEG and Fyrel in the runner, the
installation's network) over each and writes the peaks of the spikes it finds beside them;
--module-peaks DIR then scores those peaks in place of the network's candidates (the first
317 s of each recording: the module's batches do not start with the recording's first sample,
and 40 s of zeros follow it).
"""
import argparse
import functools
import os
import sys
from multiprocessing import Pool

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as M  # noqa: E402

FACTORS = (2.0, 3.0, 4.0, 6.0, 8.0)
SECONDS = 8192 * 10 / M.RATE          # ten whole batches (320 s)
MODULE_SECONDS = 317.0                # what --module-peaks scores of each recording


def spike_eeg(seed, heart):
    return M.G.spike_recording(SECONDS, M.RATE, seed, per_minute=20.0, factors=FACTORS, heart=heart)


def free_eeg(seed, heart):
    return M.G.spike_recording(SECONDS, M.RATE, seed, per_minute=0.0, heart=heart)[0]


def spiky(seed, raw, heart):
    eeg, spikes = spike_eeg(seed, heart)
    return M.prepare(eeg, filtered=not raw), spikes


def free(seed, raw, heart):
    return M.prepare(free_eeg(seed, heart), filtered=not raw)


def write_recordings(out, spike_seeds, free_seeds, heart):
    os.makedirs(out, exist_ok=True)
    for seed in spike_seeds:
        spike_eeg(seed, heart)[0].astype("<f4").tofile(os.path.join(out, "spike-%d.f32" % seed))
    for seed in free_seeds:
        free_eeg(seed, heart).astype("<f4").tofile(os.path.join(out, "free-%d.f32" % seed))
    print("evaluate: wrote %d recordings with spikes and %d without to %s" % (len(spike_seeds), len(free_seeds), out))


def module_peaks(folder, name):
    """The module's peaks (sample indices) in the scored part of DIR/NAME.peaks."""
    path = os.path.join(folder, name + ".peaks")
    if not os.path.exists(path):
        raise SystemExit("evaluate: %s is missing (bench_kalvo_detection --peaks %s)" % (path, folder))
    with open(path) as f:
        seconds = np.array([float(line) for line in f if line.strip()])
    return np.round(seconds[seconds < MODULE_SECONDS] * M.RATE).astype(np.int64)


def percent(hits):
    return "%5.1f%% (%4d)" % (100.0 * np.mean(hits), len(hits)) if hits else "-"


def timing(errors):
    """Median and 95th percentile of the timing error's size, ms."""
    if not errors:
        return "-"
    e = np.abs(np.array(errors, dtype=float)) * 1000.0 / M.RATE
    return "%4.1f / %4.1f" % (np.median(e), np.percentile(e, 95))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("weights", nargs="?", help="the network's torch weights (not with --module-peaks)")
    ap.add_argument("--recordings", type=int, default=20)
    ap.add_argument("--free-minutes", type=float, default=120.0)
    ap.add_argument("--spike-seed", type=int, default=5000)
    ap.add_argument("--free-seed", type=int, default=6000)
    ap.add_argument("--pmin", type=float, default=0.5)
    ap.add_argument("--raw", action="store_true")
    ap.add_argument("--sweep", help="thresholds to compare, comma-separated")
    ap.add_argument("--heart", action="store_true", help="heart beats among the artefacts of most recordings")
    ap.add_argument("--write-recordings", metavar="DIR")
    ap.add_argument("--module-peaks", metavar="DIR")
    a = ap.parse_args(argv)
    torch.set_num_threads(1)
    spike_seeds = range(a.spike_seed, a.spike_seed + a.recordings)
    count = int(np.ceil(a.free_minutes * 60.0 / SECONDS))
    free_seeds = range(a.free_seed, a.free_seed + count)
    if a.write_recordings:
        write_recordings(a.write_recordings, spike_seeds, free_seeds, a.heart)
        return 0
    tol = int(0.05 * M.RATE)
    if a.module_peaks:
        # The module's own peaks: no threshold of ours to choose.
        recs = [(module_peaks(a.module_peaks, "spike-%d" % seed), int(MODULE_SECONDS * M.RATE), spike_eeg(seed, a.heart)[1])
                for seed in spike_seeds]
        frees = [module_peaks(a.module_peaks, "free-%d" % seed) for seed in free_seeds]
        minutes = count * MODULE_SECONDS / 60.0
        detections = lambda found, _p_min: found   # noqa: E731
    else:
        if not a.weights:
            ap.error("the weights are needed unless --module-peaks gives the module's peaks")
        net = M.SpikeNet(M.BATCH)
        net.load_state_dict(torch.load(a.weights))
        net.eval()
        with Pool(2) as pool:
            recs = pool.map(functools.partial(spiky, raw=a.raw, heart=a.heart), spike_seeds)
        recs = [(M.outputs(net, deriv), deriv.shape[0] // M.BATCH * M.BATCH, spikes) for deriv, spikes in recs]
        with Pool(2) as pool:
            frees = pool.map(functools.partial(free, raw=a.raw, heart=a.heart), free_seeds)
        frees = [M.outputs(net, d) for d in frees]
        minutes = count * SECONDS / 60.0
        detections = lambda pq, p_min: M.candidates(*pq, p_min)   # noqa: E731

    def score(p_min):
        hits, errors = {}, {}
        for out, end, spikes in recs:
            found = detections(out, p_min)
            for s in spikes:
                peak = int(round(s["time"] * M.RATE))
                if peak >= end:
                    continue
                key = (s["kind"], s["factor"])
                nearest = int(found[np.argmin(np.abs(found - peak))]) - peak if found.size else None
                ok = nearest is not None and abs(nearest) <= tol
                hits.setdefault(key, []).append(ok)
                if ok:
                    errors.setdefault(key, []).append(nearest)
        return hits, errors, sum(detections(out, p_min).size for out in frees)

    if a.sweep:
        print("threshold   at 3x   at 3x or more   false per minute")
        for p_min in (float(v) for v in a.sweep.split(",")):
            h, _e, f = score(p_min)
            at3 = [ok for (k, g), v in h.items() if g == 3.0 for ok in v]
            over3 = [ok for (k, g), v in h.items() if g >= 3.0 for ok in v]
            print("%9.3f %6.1f%% %14.1f%% %18.2f" % (p_min, 100.0 * np.mean(at3), 100.0 * np.mean(over3), f / minutes))
    hits, errors, false = score(a.pmin)
    if a.module_peaks:
        print("spike recordings: seeds %d-%d, the spike module's peaks from %s" % (
            a.spike_seed, a.spike_seed + a.recordings - 1, a.module_peaks))
    else:
        print("spike recordings: seeds %d-%d%s; threshold %g" % (a.spike_seed, a.spike_seed + a.recordings - 1,
                                                   ", unfiltered as the engine gives them" if a.raw else "", a.pmin))
    print("sensitivity (found within 50 ms / spikes) per kind and factor of background RMS:")
    print("%-11s" % "kind" + "".join("%14s" % ("%gx" % f) for f in FACTORS) + "%14s" % ">=3x")
    rows = list(M.G.SPIKE_KINDS) + ["all"]

    def pick(table, kind, test):
        return [v for (k, f), h in table.items() if (kind == "all" or k == kind) and test(f) for v in h]

    for kind in rows:
        print("%-11s" % kind + "".join("%14s" % percent(pick(hits, kind, lambda f, g=g: f == g)) for g in FACTORS)
              + "%14s" % percent(pick(hits, kind, lambda f: f >= 3.0)))
    print("timing error of the found ones, median / 95th percentile of its size (ms):")
    for kind in rows:
        print("%-11s" % kind + "".join("%14s" % timing(pick(errors, kind, lambda f, g=g: f == g)) for g in FACTORS)
              + "%14s" % timing(pick(errors, kind, lambda f: f >= 3.0)))
    at3 = pick(hits, "all", lambda f: f >= 3.0)
    print("all kinds at 3x or more: %.1f%% of %d%s" % (100.0 * np.mean(at3), len(at3),
                                                     "; heart beats among the artefacts" if a.heart else ""))
    print("false detections on %.0f min of spike-free EEG with artefacts (seeds %d-%d): %d (%.2f per minute, "
          "%.1f per hour)" % (minutes, a.free_seed, a.free_seed + count - 1, false, false / minutes,
                              60.0 * false / minutes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
