#!/usr/bin/python3
"""Evaluates the seizure network on generated EEG that training never saw.

    /usr/bin/python3 tools/seizure_net/evaluate.py [--model-dir DIR] [--seizures 100] [--hours 24]
                                                   [--fresh | --dev] [--short] [--kinds] [--check]

The network (DIR/seizure_burden.onnx, default the committed model) runs in OpenCV's dnn module
exactly as the model runner feeds it (runs of 180 units every 60 units, 120 units of zeros before
the first), and postprocess.py keeps flags, burdens and events as the runner does. Measured:
  sensitivity   share of the seizures (evaluation set 2: 20-minute recordings with two seizures
                each, artefacts, PD and RDA runs) for which an event begins between onset - 10 s
                and the seizure's end;
  latency       median of (first such event's begin - onset), seconds;
  FD/h          events per hour over the seizure-free hours (set 3: 30-minute recordings, one after
                the other through one runner, artefact-laden, with PD and RDA runs);
  burden        |10-minute burden - generated seizure share of the same 10 minutes|, percentage
                points, at every unit with 10 minutes before it in the seizure recordings (median,
                95th percentile, largest).
--fresh takes the second evaluation pair (sets 12 and 13) instead, --dev the development pair
(sets 7 and 8) on which training variants are compared; --short is the CI form (12 seizures,
1 hour); --kinds also prints the figures per onset kind of the seizures (found, latency, share of
their units flagged, burden error over the 10 minutes after each); --check exits 1 when a target is missed
(sensitivity >= 90 %, latency <= 20 s, FD/h <= 0.05, 95th percentile of the burden error <= 5),
--check-floor when a figure falls below FLOOR, what the committed model keeps (CI).
"""
import argparse
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import model as M  # noqa: E402
import postprocess  # noqa: E402

TARGETS = {"sensitivity": 0.9, "latency": 20.0, "fd_per_hour": 0.05, "burden_points": 5.0}
# What the committed model keeps on the short form, with room for the few cases it holds: a
# network that gets worse than this fails CI.
FLOOR = {"sensitivity": 0.9, "latency": 20.0, "fd_per_hour": 1.0, "burden_points": 8.0}

DEFAULT_MODEL = os.path.join(HERE, "..", "..", "ORVPluginSystem", "VeltriICU", "VeltriICUCore", "Cavrel", "model")


class Runner:
    """Feeds derivations [K, n] at 250 Hz to the network as the model runner does."""

    def __init__(self, onnx_path):
        import cv2
        cv2.setNumThreads(1)
        self.net = cv2.dnn.readNetFromONNX(onnx_path)
        self.units = np.zeros((1, M.UNITS), dtype=np.float32)
        self.buffer = np.zeros((M.DELAY * M.UNIT_SAMPLES, M.K), dtype=np.float32)
        self.book = postprocess.Bookkeeping()
        self.probs, self.short = [], []
        self.seconds = 0.0

    def feed(self, derivations):
        self.buffer = np.concatenate([self.buffer, derivations.T.astype(np.float32)])
        while self.buffer.shape[0] >= M.SAMPLES:
            x = np.ascontiguousarray(self.buffer[:M.SAMPLES]).reshape(1, M.SAMPLES, 1, M.K, 1)
            started = time.perf_counter()
            self.net.setInput(x, M.INPUT_NAMES[0])
            self.net.setInput(self.units, M.INPUT_NAMES[1])
            p = self.net.forward(M.OUTPUT_NAME).reshape(-1)
            self.seconds += time.perf_counter() - started
            if p.size != M.NEW or not np.all(np.isfinite(p)):
                raise SystemExit("evaluate: the network returned %d values" % p.size)
            short, _hourly = self.book.run(p)
            self.probs.extend(p.tolist())
            self.short.extend(short.tolist())
            self.buffer = self.buffer[M.NEW * M.UNIT_SAMPLES:]


def seizure_set(onnx_path, count, minutes=20.0, set_id=data.EVAL_SEIZURES, kinds=None):
    """(sensitivity, latencies, burden errors, seizures); kinds, when given, collects per onset
    kind the seizures found, their latencies, the share of their units flagged and the burden
    errors of the 10 minutes that hold one of them."""
    detected, latencies, errors, n = 0, [], [], 0
    index = 0
    while n < count:
        d, labels, found = data.recording(set_id, index, minutes * 60.0, 2, 1.5)
        index += 1
        run = Runner(onnx_path)
        run.feed(d)
        units = len(run.probs)
        events = run.book.events
        flags = np.array(run.book.flags[1:], dtype=bool)
        share = np.convolve(labels[:units].astype(float), np.ones(postprocess.SHORT_UNITS), "full")[:units]
        share /= postprocess.SHORT_UNITS
        burden = np.array(run.short)
        error = 100.0 * np.abs(burden - share)
        for kind, s, e in found[:count - n]:
            n += 1
            hits = [ev["begin"] * M.TIME_UNIT for ev in events
                    if s - 10.0 <= ev["begin"] * M.TIME_UNIT <= e]
            if hits:
                detected += 1
                latencies.append(max(min(hits) - s, -10.0))
            if kinds is not None:
                k = kinds.setdefault(kind, {"n": 0, "found": 0, "latencies": [], "covered": [], "errors": []})
                k["n"] += 1
                k["found"] += bool(hits)
                if hits:
                    k["latencies"].append(max(min(hits) - s, -10.0))
                first, last = int(round(s / M.TIME_UNIT)), int(round(e / M.TIME_UNIT))
                k["covered"].append(float(flags[first:last].mean()) if last > first else 0.0)
                reach = slice(max(first, postprocess.SHORT_UNITS - 1), min(units, last + postprocess.SHORT_UNITS))
                k["errors"].extend(error[reach].tolist())
        errors.extend(error[postprocess.SHORT_UNITS - 1:].tolist())
    return detected / n, latencies, np.array(errors), n


def print_kinds(kinds):
    print("per onset kind: seizures, found, latency median / largest (s), share of units flagged "
          "median, burden error p95 / largest over the 10 minutes after each")
    for kind in sorted(kinds):
        k = kinds[kind]
        lat, err = k["latencies"], np.array(k["errors"])
        print("  %-12s %3d  %3d  %6.1f / %6.1f  %4.2f  %5.1f / %5.1f" % (
            kind, k["n"], k["found"], np.median(lat) if lat else float("nan"), max(lat) if lat else float("nan"),
            float(np.median(k["covered"])), np.percentile(err, 95) if err.size else float("nan"),
            err.max() if err.size else float("nan")))


def free_set(onnx_path, hours, set_id=data.EVAL_FREE):
    run = Runner(onnx_path)
    minutes = 30.0
    count = int(round(hours * 60.0 / minutes))
    for index in range(count):
        d, _labels, _found = data.recording(set_id, index, minutes * 60.0, 0, 1.5)
        run.feed(d)
    return len(run.book.events), len(run.probs) * M.TIME_UNIT / 3600.0, run


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--model-dir", default=DEFAULT_MODEL)
    ap.add_argument("--seizures", type=int, default=100)
    ap.add_argument("--hours", type=float, default=24.0)
    sets = ap.add_mutually_exclusive_group()
    sets.add_argument("--fresh", action="store_true", help="the second evaluation pair (sets 12 and 13)")
    sets.add_argument("--dev", action="store_true", help="the development pair (sets 7 and 8)")
    sets.add_argument("--sets", type=int, nargs=2, metavar=("SEIZURES", "FREE"),
                      help="a seizure set and a seizure-free set given by id (e.g. seeds never used before)")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--kinds", action="store_true", help="also the figures per onset kind of the seizures")
    ap.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    ap.add_argument("--check-floor", action="store_true",
                    help="exit 1 when a figure falls below what the committed model reaches (CI)")
    a = ap.parse_args(argv)
    if a.short:
        a.seizures, a.hours = 12, 1.0
    onnx_path = os.path.join(a.model_dir, "seizure_burden.onnx")
    started = time.time()
    seizure_id, free_id = (tuple(a.sets) if a.sets else
                           (data.FRESH_SEIZURES, data.FRESH_FREE) if a.fresh else
                           (data.DEV_SEIZURES, data.DEV_FREE) if a.dev else (data.EVAL_SEIZURES, data.EVAL_FREE))
    kinds = {} if a.kinds else None
    sens, lat, err, n = seizure_set(onnx_path, a.seizures, set_id=seizure_id, kinds=kinds)
    fd, hours, run = free_set(onnx_path, a.hours, set_id=free_id)
    fdh = fd / hours
    median_lat = float(np.median(lat)) if lat else float("nan")
    p95 = float(np.percentile(err, 95)) if err.size else float("nan")
    print("seizures %d: sensitivity %.1f %%, median latency %.1f s, largest %.1f s" % (
        n, 100.0 * sens, median_lat, max(lat) if lat else float("nan")))
    print("seizure-free %.1f h: %d false detections, %.3f per hour" % (hours, fd, fdh))
    if err.size:
        print("10-minute burden error (points): median %.2f, 95th percentile %.2f, largest %.2f" % (
            float(np.median(err)), p95, float(err.max())))
    if kinds:
        print_kinds(kinds)
    print("network runs in OpenCV: %.2f ms each; evaluation took %.0f s" % (
        1000.0 * run.seconds / max(1, len(run.probs) // M.NEW), time.time() - started))
    limits = TARGETS if a.check else FLOOR if a.check_floor else None
    if limits:
        missed = []
        if sens < limits["sensitivity"]:
            missed.append("sensitivity %.1f %%" % (100.0 * sens))
        if not median_lat <= limits["latency"]:
            missed.append("latency %.1f s" % median_lat)
        if fdh > limits["fd_per_hour"]:
            missed.append("false detections %.2f per hour" % fdh)
        if not p95 <= limits["burden_points"]:
            missed.append("burden error %.1f points" % p95)
        if missed:
            print("evaluate: limits missed: " + ", ".join(missed))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
