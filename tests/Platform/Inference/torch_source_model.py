#!/usr/bin/python3
"""Inputs of the trained seizure network and what its source model in python3-torch makes of
them, for the inference layer's test.

    torch_source_model.py MODEL_DIR OUTDIR

MODEL_DIR holds weights.pt (the source model of tools/seizure_net/model.py) and its ONNX export.
Each input is 90 s of generated EEG (tests/fixtures/eeg_generator.py, seeds no training run uses)
as the runner hands it on: the 18 double-banana derivations at 250 Hz, time major. OUTDIR/seizure
is a run whose seizure ends inside it; OUTDIR/ended is a run of 60 s of seizure-free EEG and then
the 30 s of zeros the runner is fed past a recording's end (EEG after which the network without
its flat-input step flags the zeros). Writes OUTDIR/units.f32 [1, 180] and, in each case's
folder, input.f32 [1, 22500, 1, 18, 1] and expected.f32 (the network's outputs), float32
little-endian.
"""
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "seizure_net"))
import eeg_generator  # noqa: E402
import model as M  # noqa: E402


def derivations(seconds, seed, seizures, **kwargs):
    eeg, _mask, _found = eeg_generator.random_recording(seconds, M.RATE, seed, seizures, **kwargs)
    x = np.zeros((M.SAMPLES, M.K), dtype=np.float32)
    d = eeg_generator.double_banana(eeg)[:, :M.SAMPLES]
    x[:d.shape[1]] = d.T
    return x.reshape(1, M.SAMPLES, M.MONTAGES, M.K, 1)


def main(argv):
    model_dir, out = argv
    torch.set_num_threads(1)
    cases = {"seizure": derivations(M.UNITS * M.TIME_UNIT, 987654321, 1, seizure_seconds=(20.0, 30.0)),
             "ended": derivations(M.WINDOW * M.TIME_UNIT, 1023, 0)}
    units = np.zeros((1, M.UNITS), dtype=np.float32)
    net = M.SeizureNet().load_weights(os.path.join(model_dir, "weights.pt"))
    net.eval()
    os.makedirs(out, exist_ok=True)
    units.astype("<f4").tofile(os.path.join(out, "units.f32"))
    for name, x in cases.items():
        with torch.no_grad():
            expected = net(torch.from_numpy(x), torch.from_numpy(units)).numpy().astype("<f4")
        os.makedirs(os.path.join(out, name), exist_ok=True)
        x.astype("<f4").tofile(os.path.join(out, name, "input.f32"))
        expected.tofile(os.path.join(out, name, "expected.f32"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
