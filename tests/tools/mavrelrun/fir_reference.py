#!/usr/bin/env python3
"""Checks the runner's FIR output against scipy: the filter designed by scipy.signal.firwin
(Hamming window, unit gain at 0 Hz) and applied by scipy.signal.lfilter to the pass-through
output. Prints the largest deviation relative to the signal's largest magnitude and exits 1 when
it is above the tolerance.

Usage: fir_reference.py RAW.csv LOW.csv TAPS CUTOFF_HZ RATE_HZ
"""
import sys

import numpy as np
from scipy import signal


def main(raw_path, low_path, taps, cutoff, rate):
    raw = np.loadtxt(raw_path, delimiter=',', ndmin=2)
    low = np.loadtxt(low_path, delimiter=',', ndmin=2)
    if raw.shape != low.shape or not np.array_equal(raw[:, 0], np.arange(len(raw))):
        print(f'shapes {raw.shape} {low.shape} or row numbers differ')
        return 1
    h = signal.firwin(int(taps), float(cutoff), window='hamming', fs=float(rate))
    expected = signal.lfilter(h, 1.0, raw[:, 1:], axis=0)
    deviation = np.max(np.abs(expected - low[:, 1:])) / max(np.max(np.abs(raw[:, 1:])), 1e-30)
    print(f'relative deviation {deviation:.3g}')
    return 0 if deviation < 1e-5 else 1


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
