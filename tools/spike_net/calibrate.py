#!/usr/bin/python3
"""Moves the spike network's operating point and writes the module's network file again.

    /usr/bin/python3 tools/spike_net/calibrate.py WEIGHTS.pt OUTDIR [--at P | --rate 0.25]

The module makes a candidate of every segment whose probability is at least its pMin (0.5 by
default). Lowering every logit by log(at / (1 - at)) makes the probability 0.5 fall where the
trained network gave `at`, so the default pMin works at the rate of false detections measured at
that threshold (evaluate.py --pmin). Without --at the threshold is chosen by a rule fixed before
any result was looked at: the lowest of 0.50, 0.51, ... 0.99 at which the network gives at most
--rate false detections per minute (0.25) on the validation recordings without spikes (two hours,
seeds 6000 and up, heart beats among the artefacts, unfiltered as the engine gives the EEG); no recording with
spikes takes part. train.py ends with this step. Writes OUTDIR/weights.pt and OUTDIR/fyrel.onnx,
checked in OpenCV against torch as train.py checks it.
"""
import argparse
import math
import os
import sys
from multiprocessing import Pool

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as M  # noqa: E402

VALIDATION_FREE_SEED = 6000
VALIDATION_MINUTES = 120.0
SECONDS = 8192 * 10 / M.RATE


def validation_free(seed):
    eeg = M.G.spike_recording(SECONDS, M.RATE, seed, per_minute=0.0, heart=True)[0]
    return M.prepare(eeg, filtered=False)


def operating_point(net, rate):
    """The lowest threshold of 0.50 ... 0.99 with at most `rate` false detections per minute on
    the validation recordings without spikes; 0.99 when none is that low."""
    count = int(np.ceil(VALIDATION_MINUTES * 60.0 / SECONDS))
    with Pool(2) as pool:
        recs = pool.map(validation_free, range(VALIDATION_FREE_SEED, VALIDATION_FREE_SEED + count))
    net.eval()
    outs = [M.outputs(net, d) for d in recs]
    minutes = count * SECONDS / 60.0
    for t in np.round(np.arange(0.50, 0.995, 0.01), 2):
        false = sum(M.candidates(p, q, t).size for p, q in outs) / minutes
        if false <= rate:
            return float(t), false
    return 0.99, false


def shift(net, at):
    """Every logit lowered by log(at / (1 - at))."""
    with torch.no_grad():
        net.logit.bias -= math.log(at / (1.0 - at))


def main(argv):
    import train
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("weights")
    ap.add_argument("outdir")
    ap.add_argument("--at", type=float, help="the threshold to move to 0.5 (otherwise chosen by the rule)")
    ap.add_argument("--rate", type=float, default=0.25, help="false detections per minute the rule allows")
    a = ap.parse_args(argv)
    torch.set_num_threads(1)
    os.makedirs(a.outdir, exist_ok=True)
    net = M.SpikeNet(M.BATCH)
    net.load_state_dict(torch.load(a.weights))
    train.write_calibrated(net, a.outdir, a.at, a.rate)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
