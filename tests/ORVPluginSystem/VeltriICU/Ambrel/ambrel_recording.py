#!/usr/bin/python3
"""Writes the recording of the ICU plug-in's end-to-end test as an EMS file (the format whose reader
names each channel's reference, which the ICU pipeline needs): the 19 electrodes of the 10-20
system against G2 and an ECG, 256 Hz, starting 2024-03-01 08:00:00. Known content: a posterior
alpha rhythm for the first 200 s, burst suppression from 300 s to 420 s, and the heart at 60 beats
per minute for the first half and at 120 for the second.

    ambrel_recording.py FILE.EMS [--seconds N] [--seed S]
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "fixtures"))
import eeg_generator  # noqa: E402

OLD_NAMES = {"T7": "T3", "T8": "T4", "P7": "T5", "P8": "T6"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seconds", type=int, default=600)
    ap.add_argument("--seed", type=int, default=11)
    a = ap.parse_args()
    fs = 256
    n = a.seconds * fs
    rng = np.random.default_rng(a.seed)
    eeg = eeg_generator.background(n, fs, rng, 25.0)
    eeg_generator.add_event(eeg, fs, rng, "alpha", 0, min(200, a.seconds), 10, 40, "posterior")
    if a.seconds > 300:
        eeg_generator.add_event(eeg, fs, rng, "burst-suppression", 300, min(420, a.seconds), 0.7, 60, "general")
    half = n // 2
    slow, _ = eeg_generator.ecg(n, fs, 60, [], a.seed)
    fast, _ = eeg_generator.ecg(n, fs, 120, [], a.seed + 1)
    heart = np.concatenate([slow[:half], fast[half:]])
    labels = [OLD_NAMES.get(e, e) for e in eeg_generator.ELECTRODES] + ["ECG"]
    eeg_generator.write_ems(a.out, np.vstack([eeg, heart[None, :]]), labels, ["G2"] * 19 + ["ECG2"], fs,
                            (2024, 3, 1, 8, 0, 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
