"""The spike network, the spike module's bipolar input layout and the generated training EEG.

The module hands the network one batch of 32 windows of 256 samples (8192 samples at 256 per
second) of 48 bipolar derivations in 16 columns of three rows, sample after sample, as the
tensor "x" [1, 8192, 16, 3], and reads from "Identity_1" 512 pairs (probability, position): one
per 16-sample segment, the position -1..1 spanning the segment's samples 0..15.
"""
import os
import sys

import numpy as np
import torch
from scipy import signal
from torch import nn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures"))
import eeg_generator as G  # noqa: E402

RATE = 256
BATCH = 8192
SEGMENT = 16
SEGMENTS = BATCH // SEGMENT
INPUT_NAME = "x"
OUTPUT_NAME = "Identity_1"

# Columns of three derivations (first electrode minus second), as the module builds them.
COLUMNS = [
    [("FP2", "F8"), ("F8", "T8"), ("T8", "P8")], [("F8", "T8"), ("T8", "P8"), ("P8", "O2")],
    [("FP2", "F4"), ("F4", "C4"), ("C4", "P4")], [("F4", "C4"), ("C4", "P4"), ("P4", "O2")],
    [("FP1", "F3"), ("F3", "C3"), ("C3", "P3")], [("F3", "C3"), ("C3", "P3"), ("P3", "O1")],
    [("FP1", "F7"), ("F7", "T7"), ("T7", "P7")], [("F7", "T7"), ("T7", "P7"), ("P7", "O1")],
    [("F8", "F4"), ("F4", "FZ"), ("FZ", "F3")], [("F4", "FZ"), ("FZ", "F3"), ("F3", "F7")],
    [("T8", "C4"), ("C4", "CZ"), ("CZ", "C3")], [("C4", "CZ"), ("CZ", "C3"), ("C3", "T7")],
    [("P8", "P4"), ("P4", "PZ"), ("PZ", "P3")], [("P4", "PZ"), ("PZ", "P3"), ("P3", "P7")],
    [("F7", "FT9"), ("FT9", "TP9"), ("TP9", "P7")], [("F8", "FT10"), ("FT10", "TP10"), ("TP10", "P8")],
]
SUBSTITUTES = {"FT9": ("F7", "T7"), "FT10": ("F8", "T8"), "TP9": ("T7", "P7"), "TP10": ("T8", "P8")}


def prepare(eeg, fs=RATE):
    """Referential EEG [19, n] (µV) band-passed 0.333-47 Hz (zero phase, as a linear-phase FIR
    keeps shapes) -> the module's derivation values [n, 48]: -(first - second), column c row r
    at 3c + r."""
    sos = signal.butter(2, [0.5, 47.0], "bandpass", fs=fs, output="sos")
    x = signal.sosfiltfilt(sos, eeg, axis=1)
    index = {e.upper(): i for i, e in enumerate(G.ELECTRODES)}

    def electrode(name):
        if name in index:
            return x[index[name]]
        a, b = SUBSTITUTES[name]
        return (x[index[a]] + x[index[b]]) / 2.0

    out = np.empty((x.shape[1], 48), dtype=np.float32)
    for c, column in enumerate(COLUMNS):
        for r, (a, b) in enumerate(column):
            out[:, 3 * c + r] = -(electrode(a) - electrode(b))
    return out


def block(cin, cout, kernel, stride, dilation=1):
    return nn.Sequential(nn.Conv2d(cin, cout, (1, kernel), (1, stride), (0, dilation * (kernel // 2)), (1, dilation),
                                   bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU())


class SpikeNet(nn.Module):
    """Every derivation passes the same encoder (four convolutions, three of them strided, down
    to one feature vector per 16-sample segment, then two dilated ones that see about 3 s of the
    derivation's background around each segment); the maximum and the mean over the derivations
    then pass a convolution along the segments, and two 1 x 1 convolutions give each segment's
    spike logit and peak position."""

    def __init__(self, samples=BATCH):
        super().__init__()
        self.samples = samples
        self.encoder = nn.Sequential(block(1, 8, 9, 4), block(8, 16, 7, 2), block(16, 24, 5, 2), block(24, 32, 5, 1),
                                     block(32, 32, 5, 1, 4), block(32, 32, 5, 1, 8))
        self.pool_max = nn.MaxPool2d((48, 1))
        self.pool_mean = nn.AvgPool2d((48, 1))
        self.context = block(64, 32, 5, 1)
        self.logit = nn.Conv2d(32, 1, (1, 1))
        self.position = nn.Conv2d(32, 1, (1, 1))

    def features(self, x):
        """x [B, T, 16, 3] -> [B, 32, 1, T / 16]."""
        x = x.reshape(-1, 1, self.samples, 48).permute(0, 1, 3, 2) * 0.02   # [B, 1, 48, T], µV / 50
        x = self.encoder(x)
        return self.context(torch.cat([self.pool_max(x), self.pool_mean(x)], 1))

    def heads(self, x):
        """(logits [B, T/16], positions [B, T/16])."""
        f = self.features(x)
        n = self.samples // SEGMENT
        return self.logit(f).reshape(-1, n), torch.tanh(self.position(f)).reshape(-1, n)

    def forward(self, x):
        """[1, 1024]: per segment the probability, then the position."""
        f = self.features(x)
        pair = torch.cat([torch.sigmoid(self.logit(f)), torch.tanh(self.position(f))], 1)   # [1, 2, 1, n]
        return pair.reshape(1, 2, self.samples // SEGMENT).permute(0, 2, 1).reshape(1, 2 * (self.samples // SEGMENT))


def export(net, path):
    """The ONNX graph (opset 11) for a whole batch, with the module's tensor names."""
    full = SpikeNet(BATCH)
    full.load_state_dict(net.state_dict())
    full.eval()
    torch.onnx.export(full, torch.zeros(1, BATCH, 16, 3), path, opset_version=11, input_names=[INPUT_NAME],
                      output_names=[OUTPUT_NAME], do_constant_folding=True)
    return full


def detect(net, deriv, p_min=0.5, min_dist=20):
    """Candidates of the whole recording as the module finds them before its peak search: the
    network over consecutive batches, a candidate per segment at or above p_min at its position,
    candidates closer than min_dist samples merged to the most probable. Returns sample indices."""
    n = deriv.shape[0] // BATCH * BATCH
    found = []
    with torch.no_grad():
        for b0 in range(0, n, BATCH):
            logit, pos = net.heads(torch.from_numpy(deriv[None, b0:b0 + BATCH].reshape(1, BATCH, 16, 3)))
            p = torch.sigmoid(logit)[0].numpy()
            q = pos[0].numpy()
            for g in np.nonzero(p >= p_min)[0]:
                Q = min(max(int(np.float32(8.0) * q[g] + 8.0), 0), 15)
                found.append((b0 + SEGMENT * g + Q, float(p[g])))
    kept = []
    for t, p in found:
        if kept and t - kept[-1][0] < min_dist:
            if p > kept[-1][1]:
                kept[-1] = (t, p)
            continue
        kept.append((t, p))
    return np.array([t for t, _ in kept], dtype=np.int64)
