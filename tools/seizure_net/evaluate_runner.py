#!/usr/bin/python3
"""Runs generated EEG that training never saw through the real model runner (mavrel-run, the
ICU file's branch ElectrodeFilter -> Resample -> Cavrel, the installed enciphered network) and
compares its probabilities and seizure events with evaluate.py's OpenCV path on the same samples
(the events of the runner's probability series are kept by postprocess.py).

    /usr/bin/python3 tools/seizure_net/evaluate_runner.py [--build build] [--recordings 2] [--fresh]

Each recording (evaluation set 2, or with --fresh set 12; 20 minutes, two seizures) is written as a Hulvo file of the
19 electrodes against A1 at 250 Hz (float32 samples); prints per recording the mean probability difference, the
events of both and the seizures found, then both paths' totals.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures")
sys.path.insert(0, FIXTURES)
import data  # noqa: E402
import eeg_generator  # noqa: E402
import evaluate  # noqa: E402
import model as M  # noqa: E402
import postprocess  # noqa: E402

ALGORITHM = """<?xml version="1.0" encoding="UTF-8"?>
<Algorithm>
  <Module name="ElectrodeFilter" library="Ivrel">
    <Connect module="Engine" source="EEG" destination="Input"/>
  </Module>
  <Module name="Resample" library="Resample">
    <Param name="SamplesPerCycle" value="125"/>
    <Connect module="ElectrodeFilter" source="Output" destination="Input"/>
  </Module>
  <Module name="Cavrel" library="Cavrel">
    <Param name="ReferenceTime" value="2024-03-07T09:30:00"/>
    <Connect module="Resample" source="Output" destination="Input_Raw"/>
  </Module>
</Algorithm>
"""


def write_recording(path, eeg):
    """eeg [19, n] µV -> a Hulvo recording of float32 samples at 250 Hz, the electrodes against
    A1 (its reader hands the reference labels on); returns the samples as stored."""
    n = eeg.shape[1]
    labels = ",".join(eeg_generator.ELECTRODES)
    refs = ",".join(["A1"] * len(eeg_generator.ELECTRODES))
    subprocess.run([sys.executable, os.path.join(FIXTURES, "hulvo_fixture.py"), path, "--channels",
                    str(len(eeg_generator.ELECTRODES)), "--format", "float32", "--rate", str(M.RATE),
                    "--labels", labels, "--refs", refs, "--parts", "%d@0" % n], check=True)
    stored = eeg.astype("<f4")
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(size - stored.nbytes)
        f.write(np.ascontiguousarray(stored.T).tobytes())
    return stored.astype(np.float64)


def _mismatch(runner, ours):
    """Mean absolute difference of two probability series; infinite when the runner's holds a
    value that is not a probability (so a broken series never passes as a match)."""
    diff = np.abs(runner - ours)
    return float(diff.mean()) if diff.size and np.all(np.isfinite(diff)) else float("inf")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--recordings", type=int, default=2)
    ap.add_argument("--fresh", action="store_true", help="the second evaluation set (12)")
    a = ap.parse_args(argv)
    app = os.path.abspath(os.path.join(a.build, "app"))
    onnx_path = os.path.join(evaluate.DEFAULT_MODEL, "seizure_burden.onnx")
    worst = 0.0
    totals = {"runner": [0, 0, [], 0], "OpenCV path": [0, 0, [], 0]}
    with tempfile.TemporaryDirectory() as tmp:
        algorithm = os.path.join(tmp, "icu_cavrel.xml")
        with open(algorithm, "w") as f:
            f.write(ALGORITHM)
        for index in range(a.recordings):
            seed = [data.FRESH_SEIZURES if a.fresh else data.EVAL_SEIZURES, index]
            eeg, mask, found = eeg_generator.random_recording(1200.0, M.RATE, seed, 2, 1.5)
            trc = os.path.join(tmp, "rec%d.EEG" % index)
            stored = write_recording(trc, eeg)
            out = os.path.join(tmp, "out%d" % index)
            os.makedirs(out)
            run = subprocess.run([os.path.join(app, "mavrel-run"), "--algorithm", algorithm, "--recording", trc,
                                  "--cycle", "1/2", "--format", "csv", "--out", out,
                                  "--output", "OutputICU_TS=Cavrel.Output_TS:TSuBM_FC",
                                  "--output", "OutputICU=Cavrel.Output:Bin"], capture_output=True, text=True)
            if run.returncode != 0:
                print(run.stderr)
                return 1
            series = np.loadtxt(os.path.join(out, "OutputICU_TS.csv"), delimiter=",", ndmin=2)[:, 1:4]
            py = evaluate.Runner(onnx_path)
            py.feed(eeg_generator.double_banana(stored).astype(np.float32))
            ours = np.array(py.probs)
            # The runner's rows start before the data by its output delay, and its runs cut the
            # units at other places (the resampler's delay): align on the best-matching lag.
            # Rows before the module's first result hold no probability (NaN) and match no lag.
            lag = min(range(0, 2 * M.NEW), key=lambda g: _mismatch(series[g:g + 1500, 0], ours[:1500]))
            probs = series[lag:, 0]
            n = min(len(ours), len(probs))
            mean_diff = _mismatch(probs[:n], ours[:n])
            worst = max(worst, mean_diff)
            book = postprocess.Bookkeeping()
            for k in range(0, n - M.NEW + 1, M.NEW):
                book.run(probs[k:k + M.NEW])
            print("recording %d: runner's series lags by %d units; mean probability difference to the "
                  "OpenCV path %.3f" % (index, lag, mean_diff))
            print("  seizures: " + ", ".join("%s %.0f-%.0f s" % (k, s, e) for k, s, e in found))
            for name, events in (("runner", book.events), ("OpenCV path", py.book.events)):
                begins = [ev["begin"] * M.TIME_UNIT for ev in events]
                print("  events (%s): %s" % (name, ", ".join("%.1f-%.1f s" % (ev["begin"] * M.TIME_UNIT, ev["end"] * M.TIME_UNIT)
                                                             for ev in events)))
                for _kind, s0, e0 in found:
                    hits = [b for b in begins if s0 - 10.0 <= b <= e0]
                    totals[name][0] += 1
                    if hits:
                        totals[name][1] += 1
                        totals[name][2].append(min(hits) - s0)
                totals[name][3] += sum(1 for b in begins if not any(s0 - 10.0 <= b <= e0 for _k, s0, e0 in found))
    for name, (count, found_count, lat, extra) in totals.items():
        print("%s: %d of %d seizures, median latency %.1f s, %d events outside seizures" % (
            name, found_count, count, float(np.median(lat)) if lat else float("nan"), extra))
    return 0 if worst <= 0.05 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
