#!/usr/bin/python3
"""Independent figures for the montage, background-frequency and resampling module tests, from
numpy and scipy.

Usage: montage_reference.py <mode> <folder>. The folder holds params.json and x.bin (float32,
channel after channel); the result goes to out.bin (float64).

  firwin:   params taps, low, high, fs, freqs: the coefficients of
            scipy.signal.firwin(taps, [low, high], pass_zero=False, fs=fs), then |H| at every
            frequency of freqs from scipy.signal.freqz.
  welch:    params fs, nperseg, bands: per channel, the share of the power of each band (a list
            of [low, high) pairs) in the power of all bands together, from scipy.signal.welch
            (Hann window, half overlap, mean removed), then 2*sqrt(2)*sqrt(band power) per band.
  resample: params up, down, channels, optional beta (5 when absent): scipy.signal.resample_poly
            of every channel with the Kaiser window of that beta.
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
    out = []
    if mode == "firwin":
        h = signal.firwin(p["taps"], [p["low"], p["high"]], pass_zero=False, fs=p["fs"])
        _, H = signal.freqz(h, worN=np.asarray(p["freqs"], dtype=float), fs=p["fs"])
        out = list(h) + list(np.abs(H))
    elif mode == "welch":
        x = x.reshape(p["channels"], -1)
        for ch in x:
            f, pxx = signal.welch(ch, fs=p["fs"], nperseg=p["nperseg"], detrend="constant")
            df = f[1] - f[0]
            powers = [pxx[(f >= lo) & (f < hi)].sum() * df for lo, hi in p["bands"]]
            total = sum(powers)
            out.extend(100.0 * np.asarray(powers) / total)
            out.extend(2.0 * np.sqrt(2.0) * np.sqrt(powers))
    elif mode == "resample":
        x = x.reshape(p["channels"], -1)
        for ch in x:
            out.extend(signal.resample_poly(ch, p["up"], p["down"], window=("kaiser", p.get("beta", 5.0))))
    else:
        sys.exit("unknown mode " + mode)
    np.asarray(out, dtype=np.float64).tofile(os.path.join(folder, "out.bin"))


if __name__ == "__main__":
    main()
