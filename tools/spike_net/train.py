#!/usr/bin/python3
"""Trains the spike network on generated EEG and writes the module's network file.

    /usr/bin/python3 tools/spike_net/train.py OUTDIR [--seed 1] [--steps 32000] [--threads 4]

Writes OUTDIR/fyrel.onnx (opset 11; input "x" [1, 8192, 16, 3], output "Identity_1" [1, 1024])
and OUTDIR/weights.pt with the operating point moved to the module's default pMin by
calibrate.py's rule (on validation recordings without spikes), and OUTDIR/trained.pt, the
weights as trained. Before writing, the ONNX graph is checked with python3-onnx and run in
OpenCV's dnn module against torch on one generated batch (largest difference at most 1e-4).

Training data: 64 generated recordings of 300 s are held at a time; every --renew steps the
oldest gives way to a new one (seeds 1000 to 3999; validation and evaluation use others), so the
network sees about 2,700 recordings. Each step takes --batch crops of --crop samples, each seen
as the module sees its batch (the crop's ends without context count as a batch's ends count).

Deterministic: the recordings depend only on their seeds, the crops, the initial weights and the
batches on --seed; torch runs with --threads and deterministic algorithms, so the same command
with the same thread count always gives the same weights. Every --checkpoint-every steps the run's
state goes to OUTDIR/checkpoint.pt; the same command with --resume goes on from there and gives
the same weights as a run never stopped (a long run can span several sittings). About 80
minutes with 4 threads on a machine busy with other work. Not part of the build.

The network in the tree went on four times from the one these defaults give (4 threads; the
network of commit ec96529): for 12,000 steps on spikes of 1.5 to 5 times the background RMS,
sharp waves drawn twice as often, with the operating point at 0.4 false detections per minute
(about 40 minutes with 3 threads; the network of commit 1100c858), then for 20,000 steps of 8
crops on spikes of 2 to 4.5 times the background, half of them on a wide field, with 30 % of the
crops inside artefact runs and the operating point at 0.6 false detections per minute (about 75
minutes with 5 threads; the network of commit 74655ba), then for 20,000 steps more at a lower
rate, from another seed, on spikes of 2 to 4 times the background with sharp waves drawn three
times as often (about 70 minutes with 5 threads; the network of commit 39e564e2), then for
20,000 steps at a lower rate still, from a third seed, on spikes of 2.5 to 4 times the background
(about 65 minutes with 5 threads):

    git show ec96529:ORVPluginSystem/Kalvo/KalvoCore/Fyrel/model/weights.pt > FIRST.pt
    /usr/bin/python3 tools/spike_net/train.py SECOND --init FIRST.pt --steps 12000 --threads 3 --lr 1e-3 \
        --factors 1.5,5 --kinds spike,sharp,sharp,spike-wave --positive-weight 4 --rate 0.4
    /usr/bin/python3 tools/spike_net/train.py THIRD --init SECOND/weights.pt --steps 20000 --batch 8 \
        --threads 5 --lr 1.5e-3 --factors 2,4.5 --artefact-crops 0.3 --wide-share 0.5 \
        --kinds spike,sharp,sharp,spike-wave --positive-weight 4 --rate 0.6
    /usr/bin/python3 tools/spike_net/train.py FOURTH --init THIRD/weights.pt --seed 2 --steps 20000 --batch 8 \
        --threads 5 --lr 1e-3 --factors 2,4 --artefact-crops 0.3 --wide-share 0.5 \
        --kinds spike,sharp,sharp,sharp,spike-wave --positive-weight 4 --rate 0.6
    /usr/bin/python3 tools/spike_net/train.py OUTDIR --init FOURTH/weights.pt --seed 3 --steps 20000 --batch 8 \
        --threads 5 --lr 6e-4 --factors 2.5,4 --artefact-crops 0.3 --wide-share 0.5 \
        --kinds spike,sharp,sharp,sharp,spike-wave --positive-weight 4 --rate 0.6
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
import model as M  # noqa: E402

LAST_SEED = 3999   # training recordings are seeds 1000 to this (the tests' recordings use 4300 and up)
# The spikes of the training recordings: their factors of background RMS (uniform between the
# two) and the kinds drawn from (a kind listed twice is drawn twice as often). Set by main
# before the recordings are made.
SPIKES = {"factors": (1.5, 8.0), "kinds": tuple(M.G.SPIKE_KINDS), "wide": 0.25}


def training_recording(i):
    """Every fifth recording spike-free: artefacts without spikes are the negatives; heart beats
    are among the artefacts of most. Three of four recordings as the engine gives them (no band-pass: offsets, hum and
    muscle up to 100 Hz), the others band-passed as a filtered input gives them."""
    if 1000 + i > LAST_SEED:
        raise SystemExit("train: more recordings than training seeds")
    per_minute = 0.0 if i % 5 == 4 else 30.0
    eeg, spikes, runs = M.G.spike_recording(300.0, M.RATE, 1000 + i, per_minute=per_minute,
                                            factors=SPIKES["factors"], kinds=SPIKES["kinds"], placed=True, heart=True,
                                            wide=SPIKES["wide"])
    deriv = M.prepare(eeg, filtered=i % 4 == 3)
    peaks = np.array([int(round(s["time"] * M.RATE)) for s in spikes], dtype=np.int64)
    spans = np.array([(int(b * M.RATE), int(e * M.RATE)) for _k, b, e in runs], dtype=np.int64).reshape(-1, 2)
    return deriv, peaks, spans


def crops(recs, rng, count, crop, artefact_share=0.0):
    """count crops of crop samples. The network sees a crop as the module's batch: its ends
    without context count in the loss as a batch's ends count in the module."""
    x = np.zeros((count, crop, 16, 3), dtype=np.float32)
    label = np.zeros((count, crop // M.SEGMENT), dtype=np.float32)
    weight = np.ones((count, crop // M.SEGMENT), dtype=np.float32)
    target = np.zeros((count, crop // M.SEGMENT), dtype=np.float32)
    for b in range(count):
        deriv, peaks, spans = recs[rng.integers(len(recs))]
        if artefact_share > 0.0 and spans.size and rng.random() < artefact_share:
            # Inside an artefact run (blinks, chewing, muscle, alpha, rhythmic delta): the
            # negatives that look most like spikes.
            lo, hi = spans[rng.integers(len(spans))]
            start = int(rng.integers(lo, max(lo + 1, hi))) - crop // 2
        else:
            start = int(rng.integers(0, deriv.shape[0] - crop))
        start = int(np.clip(start // M.SEGMENT * M.SEGMENT, 0, (deriv.shape[0] - crop) // M.SEGMENT * M.SEGMENT))
        x[b] = deriv[start:start + crop].reshape(crop, 16, 3) * np.float32(np.exp(rng.uniform(-0.4, 0.4)))
        for t in peaks[(peaks >= start) & (peaks < start + crop)] - start:
            g, pos = divmod(int(t), M.SEGMENT)
            label[b, g] = 1.0
            target[b, g] = (pos + 0.5 - 8.0) / 8.0
            for h in (g - 1, g + 1):   # the neighbours of a peak's segment are neither right nor wrong
                if 0 <= h < label.shape[1] and label[b, h] == 0.0:
                    weight[b, h] = 0.0
        weight[b, label[b] > 0] = 1.0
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


def write_calibrated(net, outdir, at=None, rate=0.25):
    """Moves the operating point to the module's default pMin (to `at`, or where calibrate.py's
    rule puts it) and writes OUTDIR/weights.pt and OUTDIR/fyrel.onnx, the graph checked in OpenCV
    against torch. Returns the threshold moved."""
    full = M.SpikeNet(M.BATCH)
    full.load_state_dict(net.state_dict())
    if at is None:
        at, false = calibrate.operating_point(full, rate)
        print("calibrate: threshold %.2f gives %.2f false detections per minute on the validation recordings" % (
            at, false), flush=True)
    calibrate.shift(full, at)
    torch.save(full.state_dict(), os.path.join(outdir, "weights.pt"))
    onnx_path = os.path.join(outdir, "fyrel.onnx")
    exported = M.export(full, onnx_path)
    sample = torch.from_numpy(training_recording(0)[0][None, :M.BATCH].reshape(1, M.BATCH, 16, 3).copy())
    diff = check_onnx(exported, onnx_path, sample)
    print("calibrate: wrote %s (%d bytes; OpenCV against torch: %.2g), threshold %.2f moved to 0.5" % (
        onnx_path, os.path.getsize(onnx_path), diff, at), flush=True)
    return at


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--recordings", type=int, default=64, help="recordings held at a time")
    ap.add_argument("--renew", type=int, default=12,
                    help="steps after which the oldest recording held gives way to a new one (0: never)")
    ap.add_argument("--steps", type=int, default=32000)
    ap.add_argument("--batch", type=int, default=4)
    ap.add_argument("--crop", type=int, default=4096, help="samples per crop, a multiple of 16")
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--positive-weight", type=float, default=3.0)
    ap.add_argument("--init", help="weights.pt to go on training from")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--at", type=float, help="the threshold to move to the module's pMin (otherwise calibrate.py's rule)")
    ap.add_argument("--rate", type=float, default=0.25, help="false detections per minute calibrate.py's rule allows")
    ap.add_argument("--artefact-crops", type=float, default=0.0,
                    help="share of the crops taken inside an artefact run")
    ap.add_argument("--factors", default="1.5,8", help="the training spikes' factors of background RMS: LOW,HIGH")
    ap.add_argument("--kinds", default=",".join(M.G.SPIKE_KINDS),
                    help="the kinds the training spikes are drawn from, comma-separated (repeat one to draw it more often)")
    ap.add_argument("--wide-share", type=float, default=0.25,
                    help="share of the training spikes on a wide field (the generator's default 0.25)")
    ap.add_argument("--checkpoint-every", type=int, default=500,
                    help="steps between checkpoints written to OUTDIR/checkpoint.pt (0: none)")
    ap.add_argument("--resume", action="store_true",
                    help="go on from OUTDIR/checkpoint.pt, written by the same command")
    a = ap.parse_args(argv)
    SPIKES["wide"] = a.wide_share
    SPIKES["factors"] = tuple(float(v) for v in a.factors.split(","))
    SPIKES["kinds"] = tuple(a.kinds.split(","))
    if len(SPIKES["factors"]) != 2 or not set(SPIKES["kinds"]) <= set(M.G.SPIKE_KINDS):
        ap.error("--factors takes LOW,HIGH and --kinds the generator's kinds %s" % ",".join(M.G.SPIKE_KINDS))
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    torch.use_deterministic_algorithms(True)
    os.makedirs(a.outdir, exist_ok=True)

    # What a checkpoint must match to be gone on from: every option that shapes the weights.
    recipe = {k: v for k, v in vars(a).items() if k not in ("outdir", "resume", "checkpoint_every", "at", "rate")}
    checkpoint_path = os.path.join(a.outdir, "checkpoint.pt")
    state = None
    if a.resume:
        if not os.path.exists(checkpoint_path):
            raise SystemExit("train: --resume without %s" % checkpoint_path)
        state = torch.load(checkpoint_path)
        if state["recipe"] != recipe:
            raise SystemExit("train: %s was written with other options: %s" % (checkpoint_path, state["recipe"]))

    started = time.time()
    first = 0
    made = a.recordings
    if state is not None:
        first, made = state["step"], state["made"]
    # The recordings held: slot j holds the latest recording made whose index is j modulo the
    # count held (at the start, recordings 0 to count - 1).
    held = [made - 1 - ((made - 1 - j) % a.recordings) for j in range(a.recordings)]
    with Pool(2) as pool:
        recs = pool.map(training_recording, held)
    print("train: %d recordings, %d spikes, generated in %.0f s" % (
        len(recs), sum(r[1].size for r in recs), time.time() - started), flush=True)

    rng = np.random.default_rng([a.seed, 7])
    net = M.SpikeNet(a.crop)
    if a.init:
        net.load_state_dict(torch.load(a.init))
    opt = torch.optim.Adam(net.parameters(), lr=a.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, a.lr, total_steps=max(a.steps, 1), pct_start=0.1)
    running = 0.0
    if state is not None:
        net.load_state_dict(state["net"])
        opt.load_state_dict(state["opt"])
        sched.load_state_dict(state["sched"])
        rng.bit_generator.state = state["rng"]
        torch.set_rng_state(state["torch_rng"])
        running = state["running"]
        print("train: going on from step %d" % first, flush=True)
    net.train()
    # New recordings are made one ahead by a worker; which one replaces which depends only on
    # the step, so the weights do not depend on the worker's speed.
    with Pool(1) as worker:
        coming = worker.apply_async(training_recording, (made,)) if a.renew else None
        for step in range(first, a.steps):
            if a.renew and step and step % a.renew == 0:
                recs[made % a.recordings] = coming.get()
                made += 1
                coming = worker.apply_async(training_recording, (made,))
            x, label, weight, target = crops(recs, rng, a.batch, a.crop, a.artefact_crops)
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
                print("train: step %d loss %.4f, %d recordings made (%.0f s)" % (step, running, made,
                                                                               time.time() - started), flush=True)
            if a.checkpoint_every and (step + 1) % a.checkpoint_every == 0 and step + 1 < a.steps:
                # Written whole, then renamed: a run ended while writing keeps the last checkpoint.
                torch.save({"recipe": recipe, "step": step + 1, "made": made, "running": running,
                            "net": net.state_dict(), "opt": opt.state_dict(), "sched": sched.state_dict(),
                            "rng": rng.bit_generator.state, "torch_rng": torch.get_rng_state()},
                           checkpoint_path + ".part")
                os.replace(checkpoint_path + ".part", checkpoint_path)
    torch.save(net.state_dict(), os.path.join(a.outdir, "trained.pt"))
    write_calibrated(net, a.outdir, a.at, a.rate)
    print("train: done in %.0f s" % (time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
