#!/usr/bin/python3
"""Trains the seizure network on generated EEG and writes the runner's two files.

    /usr/bin/python3 tools/seizure_net/train.py OUTDIR [--seed 1] [--recordings 160] [--crowded 100]
                                                       [--steps 8000]

The committed network is that run's network trained on three times: with more weight on the
seizure-free units inside PD and RDA runs and more windows near them (the shape of a run's start
is what a seizure's first seconds are most often mistaken for), then with the encoder also seeing
the sums of neighbouring derivations of each chain (--spans), then with still more weight on those
units:

    /usr/bin/python3 tools/seizure_net/train.py FIRST
    /usr/bin/python3 tools/seizure_net/train.py SECOND --init FIRST/weights.pt --threads 4 --steps 2500 \
        --lr 3e-4 --run-weight 3 --near-run 0.45
    /usr/bin/python3 tools/seizure_net/train.py THIRD --init SECOND/weights.pt --spans 2,3,4 --threads 4 \
        --steps 2500 --lr 3e-4 --run-weight 3 --near-run 0.45
    /usr/bin/python3 tools/seizure_net/train.py OUTDIR --init THIRD/weights.pt --threads 4 --steps 1500 \
        --lr 2e-4 --run-weight 8 --near-run 0.5

After training, calibrate.py chooses the output's smoothing, hold and offset on validation
recordings. --recalibrate WEIGHTS skips the training: it calibrates the weights of an earlier run
afresh (their own calibration is replaced) and writes the three files.
Writes OUTDIR/seizure_burden.onnx (opset 11; input "eeg_input" [1, 22500, 1, 18, 1] and
"units_per_sequence" [1, 180], output "Identity_6" [1, 60]), OUTDIR/seizure_burden_params.json
(its "model_byte_size" is the ONNX file's length) and OUTDIR/weights.pt. Before writing, the
ONNX graph is checked with python3-onnx and run in OpenCV's dnn module against torch on one
generated window and on the same window with its last 40 s flat (largest difference at most 1e-5;
on the flat units a probability of 0).

Training windows: 45 % near a seizure, 30 % (--near-run) near a PD or RDA run (half of them at
its start), the rest anywhere; besides the training recordings, seizure-free ones crowded with
PD and RDA runs. A seizure's first 6 s carry no loss: there it looks like a PD or RDA run
starting; the seizure-free units inside PD and RDA runs weigh --run-weight times as much. The
pool of recordings is not fixed: every --refresh-every steps, --refresh of them give way to new
ones (the next seeds of their sets), so that the network sees thousands of recordings and cannot
learn the few it holds by heart. Besides the seizure logits, a training-only output learns which
units hold a PD or an RDA run (--pattern-weight); it is not part of the exported graph.

Deterministic: the recordings depend only on their seeds (sets 1 and 6 of data.py), the
windows, the initial weights and the batches on --seed; torch runs with --threads threads (two)
and deterministic algorithms, so one command always gives the same weights. Not part of the
build.
"""
import argparse
import os
import sys
import time
from multiprocessing import Pool

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import calibrate  # noqa: E402
import data  # noqa: E402
import model as M  # noqa: E402


TRAINED = M.UNITS - 2 * M.NEW


NEAR_SEIZURE, NEAR_RUN = 0.45, 0.30   # shares of the windows; the rest fall anywhere
ONSET_UNITS = 12                      # the first 6 s of a seizure carry no loss


def _kept(recording):
    """Recordings are kept as float16 (half the memory; far finer than the EEG's noise)."""
    d, labels, found, runs = recording
    return d.astype(np.float16), labels, found, runs


def _training(index):
    return _kept(data.training_recording(index))


def _crowded(index):
    return _kept(data.crowded_recording(index))


def windows(recs, rng, count, run_weight=1.0, near_run=NEAR_RUN):
    """count training windows: input [count, 22500, 1, 18, 1], the labels of every unit (units
    before the recording's start count as seizure-free) and their loss weights (0 for a
    seizure's first seconds, where it cannot yet be told from a PD or RDA run starting;
    run_weight for the seizure-free units inside a PD or RDA run). near_run is the share of the
    windows near such a run."""
    x = np.zeros((count, M.SAMPLES, 1, M.K, 1), dtype=np.float32)
    y = np.zeros((count, M.UNITS), dtype=np.float32)
    w = np.ones((count, M.UNITS), dtype=np.float32)
    z = np.zeros((count, 2, M.UNITS), dtype=np.float32)
    with_seizures = [r for r in recs if r[2]]
    with_runs = [r for r in recs if r[3]]
    for b in range(count):
        kind = rng.random()
        if kind < NEAR_SEIZURE and with_seizures:
            # Near a seizure: the newest units cover its onset, middle or end.
            d, labels, found, runs = with_seizures[rng.integers(len(with_seizures))]
            _kind, s, e = found[rng.integers(len(found))]
            end = int(rng.uniform(s / M.TIME_UNIT - 10, e / M.TIME_UNIT + M.NEW + 20))
        elif NEAR_SEIZURE <= kind < NEAR_SEIZURE + near_run and with_runs:
            # Near a PD or RDA run, mostly around its start.
            d, labels, found, runs = with_runs[rng.integers(len(with_runs))]
            _kind, s, e = runs[rng.integers(len(runs))]
            if rng.random() < 0.5:
                end = int(rng.uniform(s / M.TIME_UNIT, s / M.TIME_UNIT + M.NEW + 60))
            else:
                end = int(rng.uniform(s / M.TIME_UNIT - 10, e / M.TIME_UNIT + M.NEW))
        else:
            d, labels, found, runs = recs[rng.integers(len(recs))]
            end = int(rng.integers(M.NEW, labels.size + 1))
        n_units = labels.size
        if rng.random() < 0.1:
            end = min(end, int(rng.integers(M.NEW, M.UNITS)))   # first runs: zeros before the data
        end = int(np.clip(end, M.NEW, n_units))
        begin = end - M.UNITS
        lo = max(begin, 0)
        seg = d[:, lo * M.UNIT_SAMPLES:end * M.UNIT_SAMPLES]
        scale = np.float32(np.exp(rng.uniform(-0.5, 0.5)) * (1 if rng.random() < 0.5 else -1))
        x[b, (lo - begin) * M.UNIT_SAMPLES:, 0, :, 0] = seg.T.astype(np.float32) * scale
        y[b, lo - begin:] = labels[lo:end]
        for _kind, s, _e in found:
            first = int(round(s / M.TIME_UNIT)) - begin
            w[b, max(first, 0):max(min(first + ONSET_UNITS, M.UNITS), 0)] = 0.0
        for kind, s, e in runs:
            first, last = int(round(s / M.TIME_UNIT)) - begin, int(round(e / M.TIME_UNIT)) - begin
            if run_weight != 1.0:
                inside = slice(max(first, lo - begin, 0), max(min(last, M.UNITS), 0))
                w[b, inside] = np.where(y[b, inside] > 0, w[b, inside], run_weight)
            z[b, 0 if kind == "pd" else 1, max(first, lo - begin):max(min(last, M.UNITS), 0)] = 1.0
    return torch.from_numpy(x), torch.from_numpy(y), torch.from_numpy(w), torch.from_numpy(z)


def check_onnx(net, path, sample):
    """Checks the graph and runs it in OpenCV against torch and against calibrate.py's form of the
    output, on the sample and on the sample with its last 40 s flat (as past a recording's end);
    returns the largest difference between OpenCV and torch."""
    import cv2
    import onnx
    onnx.checker.check_model(onnx.load(path))
    dnn = cv2.dnn.readNetFromONNX(path)
    units = torch.zeros(1, M.UNITS)
    ended = sample.clone()
    ended[:, -80 * M.UNIT_SAMPLES:] = 0.0
    k, offset, hold = net.calibration.tolist()
    pick = M.smoothing_pick(int(k)).numpy()
    largest = 0.0
    for x in (sample, ended):
        with torch.no_grad():
            expected = net(x, units).numpy()
            logits = net.unit_logits(x).numpy()
        dnn.setInput(x.numpy(), M.INPUT_NAMES[0])
        dnn.setInput(units.numpy(), M.INPUT_NAMES[1])
        got = dnn.forward(M.OUTPUT_NAME)
        diff = float(np.abs(got.reshape(expected.shape) - expected).max())
        if got.size != M.NEW or diff > 1e-5:
            raise SystemExit("train: OpenCV's result differs from torch's by %g (%d values)" % (diff, got.size))
        largest = max(largest, diff)
        # The calibration was chosen on calibrate.py's form of the output: it must be the graph's.
        z = calibrate.calibrated(logits, pick, int(hold), calibrate.flat_units(x.numpy())) - offset
        chosen = 1.0 / (1.0 + np.exp(-np.maximum(z, -80.0)))
        if float(np.abs(chosen.reshape(expected.shape) - expected).max()) > 1e-5:
            raise SystemExit("train: the exported output is not the one the calibration measured")
    if float(expected.max()) != 0.0:   # every new unit of the ended sample is flat
        raise SystemExit("train: flat input past a recording's end gives a probability above 0")
    return largest


def network(weights, spans):
    """A new network, or the one of these weights; with spans, its encoder sees those chain sums."""
    net = M.SeizureNet().load_weights(weights) if weights else M.SeizureNet()
    if spans is not None:
        net.set_spans(spans)
    return net


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--recordings", type=int, default=160)
    ap.add_argument("--crowded", type=int,
                    help="seizure-free training recordings crowded with PD and RDA runs (default 5/8 of "
                         "--recordings)")
    ap.add_argument("--steps", type=int, default=8000)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--negative-weight", type=float, default=1.5,
                    help="loss weight of seizure-free units (false detections cost more)")
    ap.add_argument("--pattern-weight", type=float, default=0.3,
                    help="weight of the training-only task of finding the PD and RDA runs")
    ap.add_argument("--refresh-every", type=int, default=50,
                    help="every so many steps, --refresh of the recordings give way to new ones")
    ap.add_argument("--refresh", type=int, default=16)
    ap.add_argument("--threads", type=int, default=2,
                    help="torch threads and recording generators (the weights depend on it)")
    ap.add_argument("--no-export", action="store_true", help="only weights.pt (for the determinism check)")
    ap.add_argument("--init", metavar="WEIGHTS",
                    help="start from these weights (fine-tuning; the calibration is chosen afresh)")
    ap.add_argument("--run-weight", type=float, default=1.0,
                    help="loss weight of the seizure-free units inside PD and RDA runs")
    ap.add_argument("--near-run", type=float, default=NEAR_RUN,
                    help="share of the windows near a PD or RDA run")
    ap.add_argument("--spans", type=lambda v: [int(x) for x in v.split(",") if x], metavar="LENGTHS",
                    help="the encoder also sees the sums of neighbouring derivations of each chain of "
                         "these lengths (e.g. 2,3,4: Fp1-T7, Fp1-P7, Fp1-O1, ...)")
    ap.add_argument("--recalibrate", metavar="WEIGHTS",
                    help="calibrate and export these weights, no training")
    a = ap.parse_args(argv)
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    torch.use_deterministic_algorithms(True)
    os.makedirs(a.outdir, exist_ok=True)
    if a.crowded is None:
        a.crowded = a.recordings * 5 // 8

    started = time.time()
    if a.recalibrate:
        net = network(a.recalibrate, a.spans)
        return export(net, a, [_training(index) for index in range(2)], started)
    pool = Pool(a.threads)
    training = pool.map(_training, range(a.recordings))
    crowded = pool.map(_crowded, range(a.crowded))
    recs = training + crowded
    print("train: %d recordings generated in %.0f s, seizure share %.3f" % (
        len(recs), time.time() - started, np.mean([r[1].mean() for r in recs])), flush=True)
    # New recordings keep coming in place of the oldest, in the same proportion of the two kinds,
    # so that the network sees far more EEG than the pool holds at once.
    fresh_training, fresh_crowded = a.recordings, a.crowded
    share = a.recordings / float(a.recordings + a.crowded)

    rng = np.random.default_rng([a.seed, 7])
    net = network(a.init, a.spans)
    opt = torch.optim.Adam(net.parameters(), lr=a.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, a.lr, total_steps=max(a.steps, 1), pct_start=0.1)
    net.train()
    running = 0.0
    for step in range(a.steps):
        if step and a.refresh and step % a.refresh_every == 0:
            n_training = int(round(a.refresh * share))
            new_training = pool.map(_training, range(fresh_training, fresh_training + n_training))
            new_crowded = pool.map(_crowded, range(fresh_crowded, fresh_crowded + a.refresh - n_training))
            for k, r in enumerate(new_training):
                training[(fresh_training + k) % a.recordings] = r
            for k, r in enumerate(new_crowded):
                crowded[(fresh_crowded + k) % a.crowded] = r
            fresh_training += len(new_training)
            fresh_crowded += len(new_crowded)
            recs = training + crowded
        x, y, w, z = windows(recs, rng, a.batch, a.run_weight, a.near_run)
        # The loss covers the units with at least a minute before them in the window (the
        # runner keeps the last N; the ones before share the weights and double the labels).
        target = y[:, TRAINED:]
        weight = (target + a.negative_weight * (1 - target)) * w[:, TRAINED:]
        logits, pattern_logits = net.training_logits(x)
        loss = torch.nn.functional.binary_cross_entropy_with_logits(logits[:, TRAINED:], target, weight=weight)
        loss = loss + a.pattern_weight * torch.nn.functional.binary_cross_entropy_with_logits(pattern_logits, z)
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        running = 0.98 * running + 0.02 * float(loss) if step else float(loss)
        if step % 100 == 0 or step == a.steps - 1:
            print("train: step %d loss %.4f (%.0f s)" % (step, running, time.time() - started), flush=True)
    pool.close()
    print("train: %d training and %d crowded recordings seen" % (fresh_training, fresh_crowded), flush=True)
    if a.no_export:
        torch.save(net.state_dict(), os.path.join(a.outdir, "weights.pt"))
        return 0
    return export(net, a, recs, started)


def export(net, a, recs, started):
    """Calibrates the trained network and writes weights.pt, the ONNX graph and the parameter file."""
    calibrate.calibrate(net, log=lambda text: print(text, flush=True), workers=a.threads)
    torch.save(net.state_dict(), os.path.join(a.outdir, "weights.pt"))

    onnx_path = os.path.join(a.outdir, "seizure_burden.onnx")
    M.export(net, onnx_path)
    sample, _, _, _ = windows(recs, np.random.default_rng([a.seed, 8]), 1)
    diff = check_onnx(net, onnx_path, sample)
    M.write_params(os.path.join(a.outdir, "seizure_burden_params.json"), os.path.getsize(onnx_path))
    print("train: wrote %s (%d bytes; OpenCV against torch: %.2g) in %.0f s" % (
        onnx_path, os.path.getsize(onnx_path), diff, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
