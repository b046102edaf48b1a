#!/usr/bin/python3
"""One input of the trained seizure network and what its source model in python3-torch makes of
it, for the inference layer's test.

    torch_source_model.py MODEL_DIR OUTDIR

MODEL_DIR holds weights.pt (the source model of tools/seizure_net/model.py) and its ONNX export.
The input is 90 s of generated EEG with a seizure (tests/fixtures/eeg_generator.py, a seed no
training run uses) as the runner hands it on: the 18 double-banana derivations at 250 Hz, time
major. Writes OUTDIR/input.f32 [1, 22500, 1, 18, 1], OUTDIR/units.f32 [1, 180] and
OUTDIR/expected.f32 (the network's outputs), float32 little-endian.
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


def main(argv):
    model_dir, out = argv
    torch.set_num_threads(1)
    eeg, _mask, _found = eeg_generator.random_recording(M.UNITS * M.TIME_UNIT, M.RATE, 987654321, 1,
                                                         seizure_seconds=(20.0, 30.0))
    derivations = eeg_generator.double_banana(eeg)[:, :M.SAMPLES].astype(np.float32)
    x = np.ascontiguousarray(derivations.T).reshape(1, M.SAMPLES, M.MONTAGES, M.K, 1)
    units = np.zeros((1, M.UNITS), dtype=np.float32)
    net = M.SeizureNet().load_weights(os.path.join(model_dir, "weights.pt"))
    net.eval()
    with torch.no_grad():
        expected = net(torch.from_numpy(x), torch.from_numpy(units)).numpy().astype("<f4")
    os.makedirs(out, exist_ok=True)
    x.astype("<f4").tofile(os.path.join(out, "input.f32"))
    units.astype("<f4").tofile(os.path.join(out, "units.f32"))
    expected.tofile(os.path.join(out, "expected.f32"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
