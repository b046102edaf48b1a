#!/usr/bin/python3
"""Trains the spike network on generated EEG and writes the module's network file.

    /usr/bin/python3 tools/spike_net/train.py OUTDIR [--seed 1] [--recordings 120] [--steps 8000] [--threads 1]

Writes OUTDIR/fyrel.onnx (opset 11; input "x" [1, 8192, 16, 3], output "Identity_1" [1, 1024])
and OUTDIR/weights.pt. Before writing, the ONNX graph is checked with python3-onnx and run in
OpenCV's dnn module against torch on one generated batch (largest difference at most 1e-4).

Deterministic: the recordings depend only on their seeds (training seeds 1000 and up; the
evaluation uses others), the crops, the initial weights and the batches on --seed; torch runs
with --threads (1; on a loaded machine more threads stall each other) and deterministic
algorithms. About 10 minutes on an idle machine, 21 under load. Not part of the build.
"""
import argparse
import os
import sys
import time
from multiprocessing import Pool

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as M  # noqa: E402

CROP = 1024
EDGE = 12          # segments at either end of a crop: too little context to count in the loss


def training_recording(i):
    """Every fifth recording spike-free: artefacts without spikes are the negatives. Every other
    recording as the module gets it from the engine (no band-pass: offsets, hum and muscle up to
    100 Hz), the others band-passed as a filtered input gives it."""
    per_minute = 0.0 if i % 5 == 4 else 30.0
    eeg, spikes, runs = M.G.spike_recording(300.0, M.RATE, 1000 + i, per_minute=per_minute, factors=(1.5, 7.0),
                                            placed=True)
    deriv = M.prepare(eeg, filtered=i % 2 == 1)
    peaks = np.array([int(round(s["time"] * M.RATE)) for s in spikes], dtype=np.int64)
    spans = np.array([(int(b * M.RATE), int(e * M.RATE)) for _k, b, e in runs], dtype=np.int64).reshape(-1, 2)
    return deriv, peaks, spans


def crops(recs, rng, count, artefact_share=0.0):
    x = np.zeros((count, CROP, 16, 3), dtype=np.float32)
    label = np.zeros((count, CROP // M.SEGMENT), dtype=np.float32)
    weight = np.ones((count, CROP // M.SEGMENT), dtype=np.float32)
    target = np.zeros((count, CROP // M.SEGMENT), dtype=np.float32)
    for b in range(count):
        deriv, peaks, spans = recs[rng.integers(len(recs))]
        if peaks.size and rng.random() < 0.5:
            centre = int(peaks[rng.integers(peaks.size)]) + int(rng.integers(-CROP // 2 + 64, CROP // 2 - 64))
            start = centre - CROP // 2
        elif artefact_share > 0.0 and spans.size and rng.random() < artefact_share:
            # Inside an artefact run (blinks, chewing, muscle, alpha, rhythmic delta): the
            # negatives that look most like spikes.
            lo, hi = spans[rng.integers(len(spans))]
            start = int(rng.integers(lo, max(lo + 1, hi))) - CROP // 2
        else:
            start = int(rng.integers(0, deriv.shape[0] - CROP))
        start = int(np.clip(start // M.SEGMENT * M.SEGMENT, 0, (deriv.shape[0] - CROP) // M.SEGMENT * M.SEGMENT))
        x[b] = deriv[start:start + CROP].reshape(CROP, 16, 3) * np.float32(np.exp(rng.uniform(-0.4, 0.4)))
        for t in peaks[(peaks >= start) & (peaks < start + CROP)] - start:
            g, pos = divmod(int(t), M.SEGMENT)
            label[b, g] = 1.0
            target[b, g] = (pos + 0.5 - 8.0) / 8.0
            for h in (g - 1, g + 1):   # the neighbours of a peak's segment are neither right nor wrong
                if 0 <= h < label.shape[1] and label[b, h] == 0.0:
                    weight[b, h] = 0.0
        weight[b, label[b] > 0] = 1.0
        weight[b, :EDGE] = weight[b, -EDGE:] = 0.0
    return torch.from_numpy(x), torch.from_numpy(label), torch.from_numpy(weight), torch.from_numpy(target)


def check_onnx(net, path, sample):
    import cv2
    import onnx
    onnx.checker.check_model(onnx.load(path))
    with torch.no_grad():
        expected = net(sample).numpy()
    dnn = cv2.dnn.readNetFromONNX(path)
    dnn.setInput(sample.numpy(), M.INPUT_NAME)
    got = dnn.forward(M.OUTPUT_NAME)
    diff = float(np.abs(got.reshape(expected.shape) - expected).max())
    if got.size != 2 * M.SEGMENTS or diff > 1e-4:
        raise SystemExit("train: OpenCV's result differs from torch's by %g (%d values)" % (diff, got.size))
    return diff


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--recordings", type=int, default=120)
    ap.add_argument("--steps", type=int, default=8000)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--positive-weight", type=float, default=3.0)
    ap.add_argument("--init", help="weights.pt to go on training from")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--artefact-crops", type=float, default=0.0,
                    help="share of the crops without a chosen spike taken inside an artefact run")
    a = ap.parse_args(argv)
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    torch.use_deterministic_algorithms(True)
    os.makedirs(a.outdir, exist_ok=True)

    started = time.time()
    with Pool(2) as pool:
        recs = pool.map(training_recording, range(a.recordings))
    print("train: %d recordings, %d spikes, generated in %.0f s" % (
        len(recs), sum(r[1].size for r in recs), time.time() - started), flush=True)

    rng = np.random.default_rng([a.seed, 7])
    net = M.SpikeNet(CROP)
    if a.init:
        net.load_state_dict(torch.load(a.init))
    opt = torch.optim.Adam(net.parameters(), lr=a.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, a.lr, total_steps=max(a.steps, 1), pct_start=0.1)
    net.train()
    running = 0.0
    for step in range(a.steps):
        x, label, weight, target = crops(recs, rng, a.batch, a.artefact_crops)
        logit, pos = net.heads(x)
        w = weight * (1.0 + (a.positive_weight - 1.0) * label)
        loss = torch.nn.functional.binary_cross_entropy_with_logits(logit, label, weight=w)
        loss = loss + 2.0 * (label * (pos - target) ** 2).sum() / label.sum().clamp(min=1.0)
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        running = 0.98 * running + 0.02 * float(loss) if step else float(loss)
        if step % 100 == 0 or step == a.steps - 1:
            print("train: step %d loss %.4f (%.0f s)" % (step, running, time.time() - started), flush=True)
    torch.save(net.state_dict(), os.path.join(a.outdir, "weights.pt"))
    onnx_path = os.path.join(a.outdir, "fyrel.onnx")
    full = M.export(net, onnx_path)
    sample = torch.from_numpy(recs[0][0][None, :M.BATCH].reshape(1, M.BATCH, 16, 3).copy())
    diff = check_onnx(full, onnx_path, sample)
    print("train: wrote %s (%d bytes; OpenCV against torch: %.2g) in %.0f s" % (
        onnx_path, os.path.getsize(onnx_path), diff, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
