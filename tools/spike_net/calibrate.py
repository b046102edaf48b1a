#!/usr/bin/python3
"""Moves the spike network's operating point and writes the module's network file again.

    /usr/bin/python3 tools/spike_net/calibrate.py WEIGHTS.pt OUTDIR [--at 0.9]

The module makes a candidate of every segment whose probability is at least its pMin (0.5 by
default). Lowering every logit by log(at / (1 - at)) makes the probability 0.5 fall where the
trained network gave `at`, so the default pMin works at the rate of false detections measured at
that threshold (evaluate.py --pmin). Writes OUTDIR/weights.pt and OUTDIR/fyrel.onnx, checked in
OpenCV against torch as train.py checks it.
"""
import argparse
import math
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as M  # noqa: E402
import train  # noqa: E402


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("weights")
    ap.add_argument("outdir")
    ap.add_argument("--at", type=float, default=0.9)
    a = ap.parse_args(argv)
    torch.set_num_threads(1)
    os.makedirs(a.outdir, exist_ok=True)
    net = M.SpikeNet(M.BATCH)
    net.load_state_dict(torch.load(a.weights))
    with torch.no_grad():
        net.logit.bias -= math.log(a.at / (1.0 - a.at))
    torch.save(net.state_dict(), os.path.join(a.outdir, "weights.pt"))
    path = os.path.join(a.outdir, "fyrel.onnx")
    full = M.export(net, path)
    deriv = train.training_recording(0)[0]
    diff = train.check_onnx(full, path, torch.from_numpy(deriv[None, :M.BATCH].reshape(1, M.BATCH, 16, 3).copy()))
    print("calibrate: wrote %s (%d bytes; OpenCV against torch: %.2g)" % (path, os.path.getsize(path), diff))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
