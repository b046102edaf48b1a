#!/usr/bin/python3
"""One batch of the spike module's input and what the trained spike network's source model in
python3-torch makes of it, for the inference layer's test.

    torch_spike_model.py MODEL_DIR OUTDIR

MODEL_DIR holds weights.pt (the source model of tools/spike_net/model.py) and its ONNX export.
The input is 32 s of generated EEG with spikes and artefacts (tests/fixtures/eeg_generator.py, a
seed no training or evaluation uses), as the module builds it from the EEG as it comes: the 48
bipolar derivations, sample after sample. Writes OUTDIR/input.f32 [1, 8192, 16, 3] and
OUTDIR/expected.f32 [1, 1024] (per segment the probability, then the position), float32
little-endian.
"""
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "spike_net"))
import model as M  # noqa: E402


def main(argv):
    model_dir, out = argv
    torch.set_num_threads(1)
    eeg, _spikes = M.G.spike_recording(M.BATCH / M.RATE, M.RATE, 987654, per_minute=30.0, factors=(2.0, 8.0))
    x = M.prepare(eeg, filtered=False)[:M.BATCH].reshape(1, M.BATCH, 16, 3)
    net = M.SpikeNet(M.BATCH)
    net.load_state_dict(torch.load(os.path.join(model_dir, "weights.pt")))
    net.eval()
    with torch.no_grad():
        expected = net(torch.from_numpy(x)).numpy().astype("<f4")
    os.makedirs(out, exist_ok=True)
    x.astype("<f4").tofile(os.path.join(out, "input.f32"))
    expected.tofile(os.path.join(out, "expected.f32"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
