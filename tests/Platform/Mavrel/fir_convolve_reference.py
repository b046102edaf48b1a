#!/usr/bin/env python3
"""numpy.convolve of the FIR coefficients with an impulse and with a ramp, cut to the signal's
length: what a causal FIR filter gives from silence. Prints two lines of space-separated values,
the impulse's response first.

Usage: fir_convolve_reference.py COEFFICIENTS(comma list) SAMPLES IMPULSE_AT
"""
import sys

import numpy as np


def main(coefficients, samples, impulse_at):
    h = np.array([float(v) for v in coefficients.split(',')])
    n = int(samples)
    impulse = np.zeros(n)
    impulse[int(impulse_at)] = 1.0
    ramp = np.arange(n, dtype=float)
    for x in (impulse, ramp):
        print(' '.join(repr(v) for v in np.convolve(x, h)[:n]))
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
