#!/usr/bin/python3
"""The monitoring unit's trend file against ground truth and numpy/scipy references.

Usage: trend_accuracy.py APP_DIR SCRATCH [GROUP ...]
    (groups: aeeg ecg clip continuity continuity-icu; default all)

Every case is a recording made by tests/fixtures/eeg_generator.py (BSF, referential 10-20
electrodes), run through APP_DIR/mavrel-run with Resources/veltri_algorithm_EMU.enc; the aEEG
("Output3", BG_AEEG) and heart-rate ("Output4", Ulvane) outputs are compared with the generated
truth and with the same measure computed here from the generated samples:

  aEEG reference: C3-P3 (C4-P4) through a 2-15 Hz FIR band-pass (scipy.signal.firwin), rectified,
      times pi, smoothed by the raised-cosine kernel of half-length fs/2 Hz, smallest and largest
      value of every half-second cycle; medians over the steady part (or per minute).
  aEEG class of a minute: normal when the lower margin (median of the minima) exceeds 5 uV and
      the upper margin (median of the maxima) exceeds 10 uV.
  heart rate reference: R waves found by scipy.signal.find_peaks, 60 / median RR; pause: the
      longest RR.
  clipped stretch: the samples held at the channel's extreme for 30 ms or more are absent; the
      aEEG rows of the stretch must then be absent ("nan"), not read as flat EEG.
  burst suppression: the background segments ("Output2", BGFrequency) rated against the
      generated suppressed spans, minute by minute (within 5 points), beside the share a plain
      scipy burst-suppression ratio finds (suppression_reference); the last segment of the
      recording must come out. continuity-icu: the same through the ICU file
      (Resources/veltriicu_algorithm_ICU.enc, "Output2" from Sabrel) over the same EEG.

Prints one table row per case (case, reference, ours, error, limit) and exits 1 when a row is
outside its limit.
"""
import json
import os
import subprocess
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "..", "fixtures", "eeg_generator.py")
sys.path.insert(0, os.path.dirname(GENERATOR))
import eeg_generator  # noqa: E402  (its EMS writer)
FS = 256
CYCLE = 0.5
# The generator seeds of the awake, ECG and clipping cases are their defaults plus this offset:
# QUORVEX_ACCURACY_SEED measures other recordings than the ones the rules were set with.
SEED = int(os.environ.get("QUORVEX_ACCURACY_SEED", "0"))

rows = []
failed = False


def report(case, reference, ours, error, limit, ok):
    global failed
    rows.append((case, reference, ours, error, limit, "ok" if ok else "FAIL"))
    failed = failed or not ok


def generate(folder, seconds, args):
    os.makedirs(folder, exist_ok=True)
    subprocess.run([sys.executable, GENERATOR, folder, "--seconds", str(seconds), "--montage", "referential",
                    "--bsf", os.path.join(folder, "rec.bsf")] + args, check=True)
    truth = json.load(open(os.path.join(folder, "truth.json")))
    x = np.fromfile(os.path.join(folder, "eeg.f32"), dtype="<f4").astype(np.float64)
    labels = [line.split(" ")[0] for line in open(os.path.join(folder, "labels.txt")).read().splitlines()]
    return truth, x.reshape(len(labels), -1), labels


def run(app, folder):
    out = os.path.join(folder, "out")
    subprocess.run([os.path.join(app, "mavrel-run"), "--algorithm", os.path.join(app, "Resources", "veltri_algorithm_EMU.enc"),
                    "--recording", os.path.join(folder, "rec.bsf"), "--out", out,
                    "--output", "Output3=BG_AEEG.Output", "--output", "Output4=Ulvane.OutputCont"],
                   check=True, stderr=subprocess.DEVNULL, env=dict(os.environ, QT_LOGGING_RULES="*.debug=false"))

    def csv(name):
        return np.genfromtxt(os.path.join(out, name + ".csv"), delimiter=",")[:, 1:]
    return csv("Output3"), csv("Output4")


def aeeg_reference(x, labels, pos, neg):
    d = x[labels.index(pos)] - x[labels.index(neg)]
    taps = signal.firwin(845, [2.0, 15.0], pass_zero=False, fs=FS, width=1.0)
    y = np.abs(signal.lfilter(taps, 1.0, d)) * np.pi
    L = FS // 2
    i = np.arange(-L, L + 1)
    h = (2.0 / FS) * (0.5 * np.cos(i * np.pi * 2.0 / FS) + 0.5)
    env = signal.lfilter(h, 1.0, y)
    spc = int(FS * CYCLE)
    n = len(env) // spc
    blocks = env[:n * spc].reshape(n, spc)
    return blocks.min(axis=1), blocks.max(axis=1)


def steady(v, skip_s=15, tail_s=5):
    a, b = int(skip_s / CYCLE), len(v) - int(tail_s / CYCLE)
    return v[a:b]


def aeeg_cases(app, scratch):
    # Sines on C3 alone (no background): C3-P3 carries them, the left aEEG must read their
    # peak-to-peak amplitude.
    for pp, f in [(5, 10), (10, 10), (25, 10), (50, 10), (100, 10), (200, 10), (100, 3), (100, 6), (100, 12)]:
        folder = os.path.join(scratch, "sine_%g_%g" % (pp, f))
        _, x, labels = generate(folder, 40, ["--background-uv", "0", "--event", "sine:0:40:%g:%g:C3" % (f, pp)])
        aeeg, _ = run(app, folder)
        rmin, rmax = aeeg_reference(x, labels, "C3", "P3")
        ours_min, ours_max = np.median(steady(aeeg[:, 0])), np.median(steady(aeeg[:, 1]))
        ref = 0.5 * (np.median(steady(rmin)) + np.median(steady(rmax)))
        for what, ours in (("min", ours_min), ("max", ours_max)):
            err = abs(ours - pp) / pp
            report("sine %g uV p-p %g Hz, left aEEG %s (truth %g)" % (pp, f, what, pp), "%.2f" % ref, "%.2f" % ours,
                   "%.1f %%" % (100 * err), "5 %", err <= 0.05)
        # The right hemisphere has no activity.
        report("sine %g uV p-p %g Hz, right aEEG max" % (pp, f), "0", "%.2f" % np.median(steady(aeeg[:, 3])), "",
               "< 1 uV", np.median(steady(aeeg[:, 3])) < 1.0)
    # Normal awake EEG: background and a posterior alpha rhythm, two minutes.
    for seed in (3 + SEED, 4 + SEED):
        folder = os.path.join(scratch, "awake_%d" % seed)
        _, x, labels = generate(folder, 125, ["--seed", str(seed), "--event", "alpha:0:125:10:50:posterior"])
        aeeg, _ = run(app, folder)
        for side, (pos, neg), col in (("left", ("C3", "P3"), 0), ("right", ("C4", "P4"), 2)):
            rmin, rmax = aeeg_reference(x, labels, pos, neg)
            for minute in range(2):
                sl = slice(int((5 + 60 * minute) / CYCLE), int((5 + 60 * (minute + 1)) / CYCLE))
                lo, hi = np.median(aeeg[sl, col]), np.median(aeeg[sl, col + 1])
                rlo, rhi = np.median(rmin[sl]), np.median(rmax[sl])
                normal = lo > 5 and hi > 10
                err = max(abs(lo - rlo) / rlo, abs(hi - rhi) / rhi)
                report("awake seed %d %s minute %d: margins, class" % (seed, side, minute + 1),
                       "%.1f-%.1f %s" % (rlo, rhi, "normal" if rlo > 5 and rhi > 10 else "low"),
                       "%.1f-%.1f %s" % (lo, hi, "normal" if normal else "low"), "%.1f %%" % (100 * err),
                       "normal, 10 %", normal and err <= 0.10)


def ecg_reference(x):
    peaks, _ = signal.find_peaks(x[-1], height=500, distance=int(0.2 * FS))
    return np.diff(peaks) / FS


def ecg_cases(app, scratch):
    for bpm in (20, 25, 30, 35, 40, 60):
        folder = os.path.join(scratch, "ecg_%d" % bpm)
        _, x, _ = generate(folder, 120, ["--seed", str(1 + SEED), "--ecg-bpm", str(bpm)])
        _, hr = run(app, folder)
        rr = ecg_reference(x)
        ref = 60.0 / np.median(rr)
        calced = hr[int(30 / CYCLE):, 3] == 1
        ours = np.median(hr[int(30 / CYCLE):, 0][calced]) if calced.any() else 0.0
        report("ECG %d bpm, heart rate" % bpm, "%.2f" % ref, "%.2f" % ours, "%.2f bpm" % abs(ours - ref), "0.5 bpm",
               abs(ours - ref) <= 0.5)
    for bpm, pause in ((60, 3.0), (75, 3.0), (40, 3.0), (60, 2.5)):
        folder = os.path.join(scratch, "pause_%d_%g" % (bpm, pause))
        _, x, _ = generate(folder, 120, ["--seed", str(1 + SEED), "--ecg-bpm", str(bpm), "--ecg-pause", "60:%g" % pause])
        _, hr = run(app, folder)
        ref = ecg_reference(x).max()
        rrs = hr[:, 1][hr[:, 3] == 1]
        ours = rrs.max() if len(rrs) else 0.0
        report("ECG %d bpm with a %g s pause, longest RR" % (bpm, pause), "%.2f s" % ref, "%.2f s" % ours,
               "%.2f s" % abs(ours - ref), "0.05 s", abs(ours - ref) <= 0.05)


def clip_cases(app, scratch):
    # C3 held at the converter's limit for 20 s: C3-P3 has no EEG there, the left aEEG is absent
    # (not flat) over the stretch and reads normally around it; the right one is untouched.
    folder = os.path.join(scratch, "clip")
    _, x, labels = generate(folder, 120, ["--seed", str(5 + SEED), "--event", "saturation:50:70:0:3276.7:C3"])
    aeeg, _ = run(app, folder)
    c3 = x[labels.index("C3")]
    held = c3 == c3.max()
    ref_absent = held.mean()
    inside = aeeg[int(52 / CYCLE):int(68 / CYCLE), 0:2]
    ours_absent = np.isnan(inside).mean()
    report("C3 held at its limit 50-70 s: left aEEG rows absent in 52-68 s", "100 %% (%.1f %% of samples held)"
           % (100 * ref_absent), "%.0f %%" % (100 * ours_absent), "", "100 %", ours_absent == 1.0)
    rmin, rmax = aeeg_reference(x, labels, "C3", "P3")
    out = np.r_[aeeg[int(15 / CYCLE):int(45 / CYCLE), 1], aeeg[int(80 / CYCLE):int(115 / CYCLE), 1]]
    ref = np.r_[rmax[int(15 / CYCLE):int(45 / CYCLE)], rmax[int(80 / CYCLE):int(115 / CYCLE)]]
    err = abs(np.median(out) - np.median(ref)) / np.median(ref)
    report("C3 held 50-70 s: left aEEG max outside the stretch", "%.1f" % np.median(ref), "%.1f" % np.median(out),
           "%.1f %%" % (100 * err), "10 %", err <= 0.10 and not np.isnan(out).any())
    right = aeeg[int(15 / CYCLE):int(115 / CYCLE), 3]
    report("C3 held 50-70 s: right aEEG present throughout", "100 %", "%.0f %%" % (100 * (1 - np.isnan(right).mean())),
           "", "100 %", not np.isnan(right).any())


def background_segments(app, folder, icu=False):
    """The background segments of a trend file's "Output2" (the monitoring unit's BGFrequency,
    or the ICU file's Sabrel): (begin s, end s, continuity values) each, decoded from the binary
    packets mavrel-run writes. The ICU file's seizure-burden module asks for EEG against one
    reference electrode: it reads the same samples as an EMS recording against G2."""
    out = os.path.join(folder, "out")
    if icu:
        labels = [line.split(" ")[0] for line in open(os.path.join(folder, "labels.txt")).read().splitlines()]
        x = np.fromfile(os.path.join(folder, "eeg.f32"), dtype="<f4").astype(np.float64).reshape(len(labels), -1)
        recording = os.path.join(folder, "SREC.EMS")
        eeg_generator.write_ems(recording, x, labels, ["G2"] * len(labels), FS)
        algorithm, output = "veltriicu_algorithm_ICU.enc", "Output2=Sabrel.Output:Bin"
    else:
        recording, algorithm, output = os.path.join(folder, "rec.bsf"), "veltri_algorithm_EMU.enc", "Output2=BGFrequency.Output:Bin"
    subprocess.run([os.path.join(app, "mavrel-run"), "--algorithm", os.path.join(app, "Resources", algorithm),
                    "--recording", recording, "--out", out, "--output", output],
                   check=True, stderr=subprocess.DEVNULL, env=dict(os.environ, QT_LOGGING_RULES="*.debug=false"))
    segments = []
    for line in open(os.path.join(out, "Output2.csv")).read().splitlines():
        packet = bytes.fromhex(line.split(",")[2])
        at = 4

        def doubles():
            nonlocal at
            n = int(np.frombuffer(packet, "<u4", 1, at)[0])
            v = np.frombuffer(packet, "<f8", n // 8, at + 4)
            at += 4 + n
            return v

        def position():
            nonlocal at
            cycle = int(np.frombuffer(packet, "<u4", 1, at)[0])
            offset = float(np.frombuffer(packet, "<f8", 1, at + 4)[0])
            spc = int(np.frombuffer(packet, "<u4", 1, at + 12)[0])
            at += 16
            return (cycle * spc + offset) / FS
        for _ in range(int(np.frombuffer(packet, "<u4", 1, 0)[0])):
            doubles()  # Id
            begin, end = position(), position()
            doubles(), doubles(), doubles()  # voltage, frequencies, aEEG
            segments.append((begin, end, doubles()))
    return segments


def rated_suppression(values):
    """The suppressed share (percent) a segment shows: the inter-burst share of the mean burst and
    inter-burst durations for burst-suppression indexes 1 to 3, all of it for index 4 (suppressed
    throughout, as a segment inside a long inter-burst interval is), 0 otherwise."""
    if len(values) < 6:
        return float("nan")
    index, tibi, tburst = values[0], values[4], values[5]
    if index == 4:
        return 100.0
    return 100.0 * tibi / (tibi + tburst) if 1 <= index <= 3 and tibi + tburst > 0 else 0.0


def suppression_reference(x, labels):
    """Suppressed samples as a plain burst-suppression ratio finds them: the double-banana
    derivations through a 0.5-30 Hz Butterworth band-pass (scipy.signal.filtfilt), their Hilbert
    amplitude averaged over 0.25 s, suppressed where it is below 10 uV on most derivations;
    runs shorter than 0.5 s join the run before them."""
    d = np.array([x[labels.index(p)] - x[labels.index(q)] for p, q in eeg_generator.DOUBLE_BANANA])
    b, a = signal.butter(4, [0.5, 30.0], btype="band", fs=FS)
    amplitude = np.abs(signal.hilbert(signal.filtfilt(b, a, d, axis=1), axis=1))
    k = int(0.25 * FS)
    amplitude = signal.lfilter(np.ones(k) / k, 1.0, np.pad(amplitude, ((0, 0), (k // 2, 0)), mode="edge"), axis=1)[:, k // 2:]
    suppressed = (amplitude < 10.0).mean(axis=0) > 0.5
    changes = np.flatnonzero(np.diff(suppressed.astype(int))) + 1
    for begin, end in zip(np.r_[0, changes], np.r_[changes, len(suppressed)]):
        if end - begin < FS // 2 and begin > 0:
            suppressed[begin:end] = suppressed[begin - 1]
    return suppressed


def continuity_cases(app, scratch, icu=False):
    # Burst suppression from the first sample to the last, a minute each at 50, 65, 80, 70 and
    # 90 % suppressed: the rated share of a minute (the mean over its segments, at least two)
    # against the truth, and the recording's last segment, which leaves only after the recording
    # has ended. The rules were set with seeds 1 to 79; of these seeds, 65, 69 and 71 had
    # minutes of half suppression 5 to 14 points off with 0.25-s windows, 20-s segments read
    # minutes of 90 % up to 30 points low, and the ICU file's 10-s segments missed by up to 19
    # points at 80 %. QUORVEX_CONTINUITY_SEEDS and QUORVEX_CONTINUITY_SHARES (comma-separated)
    # choose others.
    seeds = [int(v) for v in os.environ.get("QUORVEX_CONTINUITY_SEEDS", "61,62,63,65,69,71").split(",")]
    shares = tuple(float(v) for v in os.environ.get("QUORVEX_CONTINUITY_SHARES", "0.5,0.65,0.8,0.7,0.9").split(","))
    which = "ICU file " if icu else ""
    for seed in seeds:
        folder = os.path.join(scratch, "bs_%s%d" % ("icu_" if icu else "", seed))
        events = []
        for m, share in enumerate(shares):
            events += ["--event", "burst-suppression:%d:%d:%g:150:general" % (60 * m, 60 * m + 60, share)]
        truth, x, labels = generate(folder, 60 * len(shares), ["--seed", str(seed)] + events)
        spans = [s for e in truth["events"] for s in e.get("suppressed", [])]
        reference = suppression_reference(x, labels)
        segments = background_segments(app, folder, icu)
        last = max((end for _, end, _ in segments), default=0.0)
        report("%sburst suppression seed %d: last segment ends" % (which, seed), "%.1f s" % (60 * len(shares)), "%.1f s" % last,
               "", "the recording's end", last >= 60 * len(shares) - 0.1)
        for m in range(len(shares)):
            lo, hi = 60.0 * m, 60.0 * (m + 1)
            true_share = 100.0 * sum(max(0.0, min(hi, b) - max(lo, a)) for a, b in spans) / (hi - lo)
            rated = [rated_suppression(v) for b, _, v in segments if lo - 0.01 <= b < hi - 0.01]
            ours = float(np.mean(rated)) if rated else float("nan")
            scipy_share = 100.0 * reference[int(lo * FS):int(hi * FS)].mean()
            report("%sburst suppression seed %d minute %d: suppressed share" % (which, seed, m + 1),
                   "%.1f %% (scipy %.1f %%)" % (true_share, scipy_share), "%.1f %%" % ours,
                   "%+.1f points" % (ours - true_share), "5 points",
                   len(rated) >= 2 and abs(ours - true_share) <= 5.0)


def main():
    app, scratch = sys.argv[1], sys.argv[2]
    groups = sys.argv[3:] or ["aeeg", "ecg", "clip", "continuity", "continuity-icu"]
    for g in groups:
        {"aeeg": aeeg_cases, "ecg": ecg_cases, "clip": clip_cases, "continuity": continuity_cases,
         "continuity-icu": lambda a, s: continuity_cases(a, s, icu=True)}[g](app, scratch)
    width = [max(len(str(r[i])) for r in rows + [("case", "reference", "ours", "error", "limit", "")]) for i in range(6)]
    line = lambda r: " | ".join(str(v).ljust(w) for v, w in zip(r, width))
    print(line(("case", "reference", "ours", "error", "limit", "")))
    for r in rows:
        print(line(r))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
