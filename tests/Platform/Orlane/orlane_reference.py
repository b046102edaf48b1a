#!/usr/bin/python3
"""Reference results for the numeric layer's tests, from numpy and scipy.

Usage: orlane_reference.py <folder>. The folder holds jobs.txt, one job per line:
    <id> <kind> <integer parameters...>
with the job's inputs as raw little-endian float64 files <id>.<name>.bin. Each job's result is
written to <id>.out.bin (float64, column-major for matrices, interleaved re/im for spectra).
"""
import os
import sys

import numpy as np
import scipy.linalg
import scipy.signal


def load(folder, job, name):
    return np.fromfile(os.path.join(folder, f"{job}.{name}.bin"), dtype="<f8")


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "jobs.txt")) as jobs:
        for line in jobs:
            fields = line.split()
            if not fields:
                continue
            job, kind, p = fields[0], fields[1], [int(v) for v in fields[2:]]
            if kind == "conv":
                start, zshape = p
                full = scipy.signal.convolve(load(folder, job, "x"), load(folder, job, "y"), method="direct")
                out = np.array([full[start + k] if 0 <= start + k < len(full) else 0.0 for k in range(zshape)])
            elif kind in ("rfft", "rfft_forward_norm"):
                n, count = p
                norm = "forward" if kind == "rfft_forward_norm" else "backward"
                spectra = np.fft.rfft(load(folder, job, "x").reshape(count, n), axis=1, norm=norm)
                out = np.stack([spectra.real, spectra.imag], axis=-1).ravel()
            elif kind == "irfft":
                n, count = p
                c = load(folder, job, "x").reshape(count, n // 2 + 1, 2)
                out = np.fft.irfft(c[..., 0] + 1j * c[..., 1], n=n, axis=1).ravel()
            elif kind == "lu":
                (n,) = p
                a = load(folder, job, "a").reshape(n, n, order="F")
                lu, piv = scipy.linalg.lu_factor(a)
                out = np.concatenate([lu.ravel(order="F"), piv + 1.0, scipy.linalg.inv(a).ravel(order="F")])
            elif kind == "eigh":
                (n,) = p
                a = load(folder, job, "a").reshape(n, n, order="F")
                w, v = scipy.linalg.eigh(a)
                out = np.concatenate([w, v.ravel(order="F")])
            elif kind == "gemm":
                m, n, k = p
                a = load(folder, job, "a").reshape(m, k, order="F")
                b = load(folder, job, "b").reshape(k, n, order="F")
                out = (a @ b).ravel(order="F")
            else:
                raise SystemExit(f"unknown job kind {kind}")
            np.asarray(out, dtype="<f8").tofile(os.path.join(folder, f"{job}.out.bin"))


if __name__ == "__main__":
    main()
