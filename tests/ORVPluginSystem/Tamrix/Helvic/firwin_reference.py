#!/usr/bin/python3
"""scipy.signal.firwin's Hamming-windowed band-pass (scaled to a gain of 1 at the band's centre)
of as many taps as a transition width needs at a rate: the smallest odd number >= 3.3 * rate /
transition. Prints the coefficients on one line, separated by blanks.

Usage: firwin_reference.py RATE LOW_HZ HIGH_HZ TRANSITION_HZ
"""
import math
import sys

from scipy import signal


def main(rate, low, high, transition):
    rate, low, high, transition = float(rate), float(low), float(high), float(transition)
    taps = int(math.ceil(3.3 * rate / transition)) | 1
    h = signal.firwin(taps, [low, high], pass_zero=False, window="hamming", scale=True, fs=rate)
    print(" ".join(repr(float(v)) for v in h))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
