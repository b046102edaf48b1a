#!/usr/bin/python3
"""The phase and wave module's cycle computed directly with numpy, for the module's tests.

Usage:
  vandrel_reference.py reference FOLDER
      FOLDER/params.json (n, num, den, channels, cycles and the module parameters as texts) and
      either FOLDER/x.f32 and optionally FOLDER/rel.f32 (channel after channel, float32) or the
      signal's description (see make_signal), which is then written there ->
      FOLDER/out.json: the grid and, per cycle, every output and its reliability.
  vandrel_reference.py runner APP_DIR SCRATCH
      A recording of tests/fixtures/eeg_generator.py through APP_DIR/mavrel-run with an algorithm
      file holding one "PWA" instance; its outputs against the reference and the recording's
      known content. Exits 1 on a difference.

The reference does not follow the module's method (kernels over blocks, rings of block
contributions, a phase reference advanced cycle by cycle): every window is summed whole from
the signal, each harmonic's coefficient being sqrt(2)/L * sum of x[m] exp(-2 pi j k m / tau) over
the window's samples m, counted from the first sample the module received (under the runner the
priming cycle's, one cycle before the recording). Samples before it are
0. A sample whose data times reliability is no number counts as absent (0, reliability 0).
"""
import json
import math
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "fixtures"))

EPS = 2.22044604925031e-16
F32 = np.float32


def grid(n, num, den, per_per_win, fmin, fmax, per_octave_factor):
    fs = n / (num / den)
    fmin, fmax = float(F32(fmin)), float(F32(fmax))
    tau_min, tau_max = fs / fmax, fs / fmin
    g = float(per_octave_factor) * float(per_per_win)
    count = int(math.log(tau_max / tau_min) * g / math.log(2.0) + 1.0)
    vtau = [2.0 ** (i / g) * tau_min for i in range(count)]
    appended = tau_max - vtau[-1] > 0
    if appended:
        vtau.append(tau_max)
    length = [int(per_per_win * t + 0.5) for t in vtau]
    m = (length[-1] - 1) / 2.0
    s = [math.ceil(-m - (L - 1) * 0.5) for L in length]
    e = [a + L - 1 for a, L in zip(s, length)]
    c1 = [int(math.ceil(F32(a) / F32(n))) for a in s]
    c2 = [int(math.floor(F32(b - 1) / F32(n))) + 1 for b in e]
    r1 = [a - n * c + n - 1 for a, c in zip(s, c1)]
    r2 = [b - n * c + n for b, c in zip(e, c2)]
    return dict(fs=fs, vtau=vtau, length=length, m2=length[-1] - 1, s=s, e=e, c1=c1, c2=c2, r1=r1, r2=r2,
                appended=appended, start_ring=1 - min(c1), full_ring=max(-min(c1), 1), end_ring=1 - min(c2))


def compute(x, rel, p):
    """x, rel: channels x samples. Returns (grid, per-cycle outputs)."""
    n = p["n"]
    lim = [float(v) for v in p["FreqLimits"].split(",")]
    gr = grid(n, p["num"], p["den"], int(p["PerPerWin"]), lim[0], lim[1], int(p["nTauPerOkt"]))
    ncoeff, alpha, minrel = int(p["Ncoeff"]), float(F32(p["alphaRgh"])), F32(p["minReliabRatio"])
    with np.errstate(invalid="ignore", over="ignore"):
        prod = (x.astype(F32) * rel.astype(F32)).astype(F32)
    ok = np.isfinite(prod) & np.isfinite(rel)
    X = np.where(ok, prod, 0).astype(np.float64)
    R = np.where(ok, rel, 0).astype(F32)
    nch, ntau = X.shape[0], len(gr["vtau"])
    held = {k: np.zeros(nch) for k in ("Output", "FF", "Rgh", "Norm", "PEI", "ITau")}
    cycles = []
    for C in range(p["cycles"]):
        S = np.zeros((ntau, ncoeff, nch), complex)
        energy = np.zeros((ntau, nch))
        relsum = np.zeros((ntau, nch), F32)
        for i, tau in enumerate(gr["vtau"]):
            a = C * n + n - 1 + gr["s"][i]
            b = a + gr["length"][i]
            a0 = max(a, 0)
            if b <= a0:
                continue
            idx = np.arange(a0, b)
            k = np.arange(1, ncoeff + 1)[:, None]
            kern = math.sqrt(2.0) / gr["length"][i] * np.exp(-2j * np.pi * k * idx[None, :] / tau)
            S[i] = kern @ X[:, a0:b].T
            energy[i] = np.sum(X[:, a0:b] ** 2, axis=1)
            relsum[i] = np.sum(np.abs(R[:, a0:b]), axis=1, dtype=np.float64).astype(F32)
        power = np.abs(S) ** 2
        P1 = power[:, 0, :].T
        Ph = power[:, 1:, :].sum(axis=1).T
        ratio = P1 / (Ph + EPS)
        Q = (P1 + Ph) * np.tanh(alpha * ratio)
        D = (Q[:, 1:] - Q[:, :-1]).astype(F32)
        PK = (D[:, :-1] > 0) & (D[:, 1:] <= 0)
        imax, imax2 = [-1] * nch, [-1] * nch
        for ch in range(nch):
            for which in (imax, imax2):
                best = 0.0
                for t in range(1, ntau - 1):
                    if which is imax2 and t == imax[ch]:
                        continue
                    if PK[ch, t - 1] and Q[ch, t] > best:
                        best, which[ch] = Q[ch, t], t
        mean_rel = np.zeros(nch, F32)
        for ch in range(nch):
            t = imax[ch]
            if t < 0:
                continue
            L = gr["length"][t]
            norm = F32(F32(energy[t, ch]) / F32(L))
            mean_rel[ch] = F32(relsum[t, ch] / F32(L))
            held["Norm"][ch] = norm
            held["Output"][ch] = F32(Q[ch, t] / (float(norm) + EPS))
            held["PEI"][ch] = F32(Q[ch, t])
            held["FF"][ch] = F32(gr["fs"] / gr["vtau"][t])
            held["Rgh"][ch] = F32(ratio[ch, t])
            held["ITau"][ch] = t
        w = [math.copysign(math.floor(abs(v * 1e6) + 0.5), v) / 1e6 for v in held["Output"]]
        chdom = int(np.argmax(w))  # the first of equals
        tdom = imax[chdom]
        rot = np.exp(-1j * np.angle(S[tdom, 0, chdom])) if tdom >= 0 else 0.0
        dom_real, dom_rel = np.zeros(nch), np.ones(nch)
        for ch in range(nch):
            if imax[ch] < 0:
                dom_rel[ch] = 0.0
            elif tdom >= 0 and any(t >= 0 and abs(t - tdom) <= 1 for t in (imax[ch], imax2[ch])):
                dom_real[ch] = (rot * S[tdom, 0, ch]).real
        peak = np.array([t >= 0 for t in imax])
        mark = (mean_rel - minrel > 0).astype(float)
        out = {k: held[k].tolist() for k in held}
        out.update({
            "mark": mark.tolist(), "iMax2": imax2,
            "PWCdom_real": dom_real.tolist(), "PWCdom_rel": dom_rel.tolist(),
            "PWC_all_real": np.where(peak[None, :], S[:, 0, :].real, 0).tolist(),
            "PWC_all_imag": np.where(peak[None, :], S[:, 0, :].imag, 0).tolist(),
            "PEI_all": np.where(peak[None, :], Q.T, 0).tolist(),
            "all_rel": peak.astype(float).tolist(),
            "PWIdom": float(held["Output"][chdom]),
            "FFdom": gr["fs"] / gr["vtau"][tdom] if tdom >= 0 else 0.0,
            "ITaudom": tdom + 1, "CHdom": chdom + 1 if tdom >= 0 else 0,
        })
        cycles.append(out)
    return gr, cycles


def make_signal(folder, p):
    """The signal of params "waves" (tests/fixtures/eeg_generator.py periodic_waves, one cycle's
    samples per cycle) and "absent" stretches [channel, from, to, reliability, NaN data or not],
    written to x.f32 and rel.f32 for the module's run."""
    import eeg_generator as gen
    fs = p["n"] * p["den"] / p["num"]
    x = gen.periodic_waves(p["cycles"] * p["num"] / p["den"], fs, p.get("seed", 1), p["waves"]).astype(F32)
    rel = np.ones_like(x)
    for ch, a, b, value, nan in p.get("absent", []):
        rel[ch, a:b] = value
        if nan:
            x[ch, a:b] = np.nan
    x.astype("<f4").tofile(os.path.join(folder, "x.f32"))
    rel.astype("<f4").tofile(os.path.join(folder, "rel.f32"))


def reference(folder):
    p = json.load(open(os.path.join(folder, "params.json")))
    if "waves" in p:
        make_signal(folder, p)
    x = np.fromfile(os.path.join(folder, "x.f32"), dtype="<f4").reshape(p["channels"], -1)
    relpath = os.path.join(folder, "rel.f32")
    rel = np.fromfile(relpath, dtype="<f4").reshape(x.shape) if os.path.exists(relpath) else np.ones_like(x)
    gr, cycles = compute(x, rel, p)
    json.dump({"grid": gr, "cycles": cycles}, open(os.path.join(folder, "out.json"), "w"))


def runner(app, scratch):
    import eeg_generator as gen
    fs, seconds = 256, 24
    # A sine at a period of the grid (8 Hz: tau 32 samples, period index 32), a 5 Hz wave with
    # harmonics in noise, a flat channel and a 12 Hz sine of another phase.
    waves = [{"freq": 8.0, "amp": 40.0, "phase": 0.7},
             {"freq": 5.0, "amp": 30.0, "phase": -1.2, "harmonics": [(2, 0.4), (3, 0.2)], "noise": 5.0},
             {},
             {"freq": 12.0, "amp": 20.0, "phase": 2.0, "noise": 2.0}]
    x = gen.periodic_waves(seconds, fs, 45, waves)
    labels = ["C3", "C4", "Pz", "O1"]
    os.makedirs(scratch, exist_ok=True)
    gen.write_bsf(os.path.join(scratch, "rec.bsf"), x, labels, [2] * len(labels), fs)
    algorithm = os.path.join(scratch, "pwa.xml")
    with open(algorithm, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Algorithm>\n'
                '  <Module name="PWA" library="Vandrel">\n'
                '    <Connect module="Engine" source="EEG" destination="Input"/>\n'
                '  </Module>\n</Algorithm>\n')
    names = ["Output", "FF", "Rgh", "Norm", "PEI", "ITau", "PWCdom_real", "PWIdom", "FFdom", "ITaudom", "CHdom"]
    three = ["PWC_all_real", "PWC_all_imag", "PEI_all"]
    out = os.path.join(scratch, "out")
    args = [os.path.join(app, "mavrel-run"), "--algorithm", algorithm, "--recording", os.path.join(scratch, "rec.bsf"),
            "--cycle", "1/1", "--format", "json", "--out", out]
    for k in names:
        args += ["--output", "%s=PWA.%s" % (k, k)]
    for k in three:
        args += ["--output", "%s=PWA.%s:TSVuBM_FC" % (k, k)]
    subprocess.run(args, check=True, stderr=subprocess.DEVNULL, env=dict(os.environ, QT_LOGGING_RULES="*.debug=false"))
    got = {k: json.load(open(os.path.join(out, k + ".json"))) for k in names + three}

    p = {"n": fs, "num": 1, "den": 1, "cycles": seconds, "PerPerWin": "16", "FreqLimits": "2,32", "Ncoeff": "3",
         "nTauPerOkt": "1", "alphaRgh": "1", "minReliabRatio": "0.6666667"}
    # The runner primes its pipeline with a cycle of absent samples, so the recording's first
    # sample is the first of module cycle 1 and the phases count from the priming cycle.
    p["cycles"] += 1
    silent = np.zeros((x.shape[0], fs))
    gr, cycles = compute(np.hstack([silent, x.astype(F32).astype(np.float64)]),
                         np.hstack([silent, np.ones_like(x)]), p)
    cycles = cycles[1:]
    failures = []

    def check(name, cycle, ours, want, rel, scale):
        if len(ours) != len(want):
            failures.append("%s cycle %d: %d columns, should be %d" % (name, cycle, len(ours), len(want)))
        for j, (o, w, r) in enumerate(zip(ours, want, rel)):
            if r == 0:
                if o is not None:
                    failures.append("%s cycle %d column %d: %r, should be absent" % (name, cycle, j, o))
            elif o is None or abs(o - w) > 1e-4 * max(1.0, scale):
                failures.append("%s cycle %d column %d: %r, reference %r" % (name, cycle, j, o, w))

    for k in names + three:
        rows = got[k]["rows"]
        if len(rows) != seconds:
            failures.append("%s: %d rows for %d cycles" % (k, len(rows), seconds))
    for c in range(seconds):
        ref = cycles[c]
        for k in ("Output", "FF", "Rgh", "Norm", "PEI", "ITau"):
            check(k, c, got[k]["rows"][c], ref[k], ref["mark"], max(map(abs, ref[k])))
        check("PWCdom_real", c, got["PWCdom_real"]["rows"][c], ref["PWCdom_real"], ref["PWCdom_rel"],
              max(map(abs, ref["PWCdom_real"])))
        for k in ("PWIdom", "FFdom", "ITaudom", "CHdom"):
            check(k, c, got[k]["rows"][c], [ref[k]], [1], abs(ref[k]))
        for k in three:
            flat = [v for row in ref[k] for v in row]  # period after period, channel fastest
            rel = [r for _ in ref[k] for r in ref["all_rel"]]
            check(k, c, got[k]["rows"][c], flat, rel, max(map(abs, flat)))
    # The recording's known content once the longest window lies within it (8 s): the 8 Hz sine
    # at its period with its amplitude and phase, the flat channel without a result.
    last = cycles[-1]
    sine = [got[k]["rows"][-1][0] for k in ("FF", "ITau", "PEI")]
    if sine != [8.0, 32.0, sine[2]] or abs(sine[2] - 40.0 ** 2 / 2) > 0.01 * 800:
        failures.append("8 Hz sine: FF, ITau, PEI = %r" % sine)
    n_ch = len(labels)
    re, im = got["PWC_all_real"]["rows"][-1][32 * n_ch], got["PWC_all_imag"]["rows"][-1][32 * n_ch]
    if abs(complex(re, im) - 40.0 / math.sqrt(2) * complex(math.cos(0.7), math.sin(0.7))) > 0.2:
        failures.append("8 Hz sine: fundamental %r, should be 40/sqrt(2) at 0.7 rad" % complex(re, im))
    if got["Output"]["rows"][-1][2] is not None or last["mark"][2] != 0:
        failures.append("flat channel: %r" % got["Output"]["rows"][-1][2])
    print("mavrel-run: %d cycles of %d channels compared with numpy; 8 Hz sine FF %r ITau %r PEI %.2f "
          "(A^2/2 = 800), fundamental %.4f at %.4f rad (40/sqrt(2) = %.4f at 0.7)"
          % (seconds, n_ch, sine[0], sine[1], sine[2], abs(complex(re, im)), math.atan2(im, re), 40 / math.sqrt(2)))
    for f in failures[:20]:
        print(f)
    if failures:
        print("%d differences in: %s" % (len(failures), ", ".join(sorted({" ".join(f.split(" ")[:3]) for f in failures}))))
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "reference":
        reference(sys.argv[2])
    else:
        sys.exit(runner(sys.argv[2], sys.argv[3]))
