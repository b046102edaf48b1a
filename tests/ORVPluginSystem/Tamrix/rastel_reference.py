#!/usr/bin/python3
"""numpy/scipy model of the source-localisation module, from the head-model XML itself.

    rastel_reference.py <mode> <folder>

The folder holds params.json: "headmodel" (path of the XML), "channels" (input labels), and
"reference" (electrode label or "" for the average). Modes:
  operator  writes K.bin: the WMN operator (3N x m, float64, row after row) for "reg", "pot";
  run       reads x.bin (float32, channel after channel) and writes out.bin: the module's output
            (float64, one row of 3N per position) for "method", "reg", "pot", "L";
  fit       reads x.bin (one sample per column of "dipoles" data sets, float32, channel after
            channel) and writes out.bin: mne.fit_dipole's positions in mm (3 per data set).
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

# Small matrices: one thread each is fastest and leaves the processor to the other tests.
for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(name, "1")

import numpy as np  # noqa: E402
import scipy.linalg  # noqa: E402


def head_model(path):
    root = ET.parse(path).getroot()
    labels, rows = [], []
    for e in root.iter("Electrode"):
        labels.append(e.get("label"))
        rows.append(np.array(e.text.split(), dtype=float))
    space = np.array(root.find(".//SourceSpace").text.split(), dtype=float).reshape(-1, 3)
    return labels, np.array(rows), space


def referenced(params):
    labels, lfm, _ = head_model(params["headmodel"])
    upper = [l.upper() for l in labels]
    idx = [upper.index(c.upper()) for c in params["channels"] if c.upper() in upper]
    n = len(idx)
    ref = params.get("reference", "")
    if ref and ref.upper() in upper:
        r = upper.index(ref.upper())
        G = lfm[idx] - lfm[r]
        R = np.eye(n)
    else:
        C = np.eye(n) - np.ones((n, n)) / n
        R = C[: n - 1]
        G = R @ lfm[idx]
    return G, R, idx


def wmn_operator(G, reg, pot):
    N = G.shape[1] // 3
    s = np.array([np.sum(G[:, 3 * k:3 * k + 3] ** 2) for k in range(N)])
    w = np.repeat(s ** -pot, 3)
    B = w[:, None] * G.T
    P = G @ B
    A = P + reg * np.linalg.norm(P, "fro") * np.eye(P.shape[0])
    return B @ np.linalg.inv(A)


def blocks(G):
    """The source blocks G_k as an array (N, m, 3)."""
    return G.reshape(G.shape[0], -1, 3).transpose(1, 0, 2)


def mvb(G, D, reg, L):
    Gb = blocks(G)
    Gb = Gb / np.linalg.norm(Gb, axis=(1, 2))[:, None, None]
    out = np.zeros(G.shape[1])
    if not np.linalg.norm(D) > 0:
        return out
    C = D @ D.T
    C = C + reg * np.linalg.norm(C, "fro") * np.eye(C.shape[0])
    lam, V = scipy.linalg.eigh(C)
    Cinv = V @ np.diag(1.0 / lam) @ V.T
    i = max(range(len(lam)), key=lambda j: (abs(lam[j]), j))
    P1 = np.outer(V[:, i], V[:, i]) / lam[i]
    d = D[:, int(np.ceil(L * 0.5)) - 1]
    Gt = Gb.transpose(0, 2, 1)
    T = np.linalg.inv(Gt @ (Cinv @ Gb))
    return np.abs(T @ (Gt @ (P1 @ d))[:, :, None]).ravel()


def ldf(G, d):
    Gb = blocks(G)
    m = G.shape[0]
    Gt = Gb.transpose(0, 2, 1)
    inv = np.linalg.inv(Gt @ Gb)
    P = np.eye(m)[None] - Gb @ inv @ Gt
    Pd = P @ d
    res = np.abs((P @ Pd[:, :, None])[:, :, 0] @ d)
    k = int(np.argmin(res))
    out = np.zeros(G.shape[1])
    if np.linalg.norm(d) > 0:
        out[3 * k:3 * k + 3] = np.abs(inv[k] @ Gb[k].T @ d)
    return out


def run(params, folder):
    G, R, idx = referenced(params)
    labels = params["channels"]
    x = np.fromfile(os.path.join(folder, "x.bin"), dtype=np.float32).astype(float).reshape(len(labels), -1)
    upper = [l.upper() for l in head_model(params["headmodel"])[0]]
    known = [i for i, c in enumerate(labels) if c.upper() in upper]
    data = R @ x[known]
    method = params["method"]
    L = params.get("L", 1) if method == "MVB" else 1
    rows = []
    if method == "WMN":
        K = wmn_operator(G, params["reg"], params["pot"])
        rows = [np.abs(K @ data[:, t]) for t in range(data.shape[1])]
    elif method == "MVB":
        rows = [mvb(G, data[:, t:t + L], params["reg"], L) for t in range(data.shape[1] - L + 1)]
    else:
        rows = [ldf(G, data[:, t]) for t in range(data.shape[1])]
    np.array(rows, dtype=float).tofile(os.path.join(folder, "out.bin"))


def fit(params, folder):
    import mne
    mne.set_log_level("ERROR")
    labels = params["channels"]
    x = np.fromfile(os.path.join(folder, "x.bin"), dtype=np.float32).astype(float).reshape(len(labels), -1)
    montage = mne.channels.make_standard_montage("standard_1020")
    info = mne.create_info(labels, 256.0, "eeg")
    info.set_montage(montage)
    sphere = mne.make_sphere_model("auto", "auto", info)
    # Microvolts to volts; the data carry no noise model of their own.
    evoked = mne.EvokedArray(x * 1e-6, info, tmin=0.0)
    evoked.set_eeg_reference("average", projection=True)
    cov = mne.make_ad_hoc_cov(info)
    dip, _ = mne.fit_dipole(evoked, cov, sphere, n_jobs=1)
    (dip.pos * 1000.0).astype(float).tofile(os.path.join(folder, "out.bin"))


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "params.json")) as f:
        params = json.load(f)
    if mode == "operator":
        G, _, _ = referenced(params)
        wmn_operator(G, params["reg"], params["pot"]).astype(float).tofile(os.path.join(folder, "K.bin"))
    elif mode == "run":
        run(params, folder)
    elif mode == "fit":
        fit(params, folder)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
