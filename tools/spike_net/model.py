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
WINDOW = 256          # the module's window: it cleans the channels window by window
STEP_MAX = 40.0       # the module's default chMeanMax (µV per sample)


def clean(x):
    """The module's channel cleaning: in each 256-sample window (counted from sample 0, as the
    module's windows tile its batches) a channel whose mean absolute step between samples exceeds
    chMeanMax is set to zero. The module's common average reference that follows cancels in every
    derivation, so it is left out."""
    x = np.array(x, dtype=np.float32)
    n = x.shape[1] // WINDOW * WINDOW
    w = x[:, :n].reshape(x.shape[0], -1, WINDOW)
    steps = np.abs(np.diff(w, axis=2)).astype(np.float64).sum(axis=2) / WINDOW
    w[steps > STEP_MAX] = 0.0
    x[:, :n] = w.reshape(x.shape[0], n)
    return x


def prepare(eeg, fs=RATE, filtered=True):
    """Referential EEG [19, n] (µV) band-passed 0.333-47 Hz (zero phase, as a linear-phase FIR
    keeps shapes; filtered=False: as it comes), cleaned as the module cleans it -> the module's
    derivation values [n, 48]: -(first - second), column c row r at 3c + r."""
    if filtered:
        sos = signal.butter(2, [0.5, 47.0], "bandpass", fs=fs, output="sos")
        x = signal.sosfiltfilt(sos, eeg, axis=1)
    else:
        x = np.asarray(eeg, dtype=np.float64)
    x = clean(x)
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


class DilatedConv(nn.Conv2d):
    """A (1, k) convolution along time with a dilation d, computed in torch as one plain
    convolution over the d interleaved sub-sequences (torch's own dilated convolution on the CPU
    is many times slower). The same taps; the exported graph keeps the dilated form."""

    def forward(self, x):
        d = self.dilation[1]
        if d == 1 or torch.onnx.is_in_onnx_export():
            return super().forward(x)
        b, c, h, t = x.shape
        y = x.reshape(b, c, h, t // d, d).permute(0, 1, 2, 4, 3).reshape(b, c, h * d, t // d)
        y = nn.functional.conv2d(y, self.weight, self.bias, 1, (0, self.kernel_size[1] // 2))
        return y.reshape(b, -1, h, d, t // d).permute(0, 1, 2, 4, 3).reshape(b, -1, h, t)


def block(cin, cout, kernel, stride, dilation=1):
    return nn.Sequential(DilatedConv(cin, cout, (1, kernel), (1, stride), (0, dilation * (kernel // 2)), (1, dilation),
                                     bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU())


class ZeroSumConv(nn.Conv2d):
    """A convolution whose taps sum to zero for every input and output channel: blind to a
    derivation's constant offset (electrode offsets, a recording that was not high-passed)."""

    def effective_weight(self):
        return self.weight - self.weight.mean(dim=-1, keepdim=True)

    baked = False   # the weight holds the zero-sum taps (the exported graph)

    def forward(self, x):
        return self._conv_forward(x, self.weight if self.baked else self.effective_weight(), self.bias)


class SpikeNet(nn.Module):
    """Two views of the 48 derivations. Column by column: each column's three derivations (a
    chain of four electrodes, so a phase reversal between neighbouring derivations is seen) pass
    the same encoder, and the maximum and the mean over the 16 columns are kept. All together:
    the 48 derivations are mixed into spatial filters, so that the small deflections a wide field
    leaves in many derivations at once add up. Each encoder starts with a convolution blind to
    offsets, then strided ones down to one feature vector per 16-sample segment, then dilated
    ones that see about 4 s of background around each segment. Two convolutions along the
    segments then combine both views, and two 1 x 1 convolutions give each segment's spike logit
    and peak position."""

    def __init__(self, samples=BATCH):
        super().__init__()
        self.samples = samples
        self.first = nn.Sequential(ZeroSumConv(3, 32, (1, 9), (1, 4), (0, 4), bias=False), nn.BatchNorm2d(32), nn.ReLU())
        self.encoder = nn.Sequential(block(32, 48, 7, 2), block(48, 48, 5, 2), block(48, 56, 5, 1),
                                     block(56, 56, 5, 1, 2), block(56, 56, 5, 1, 4), block(56, 56, 5, 1, 8))
        self.pool_max = nn.MaxPool2d((16, 1))
        self.pool_mean = nn.AvgPool2d((16, 1))
        self.spatial_first = nn.Sequential(ZeroSumConv(48, 64, (1, 9), (1, 4), (0, 4), bias=False), nn.BatchNorm2d(64),
                                           nn.ReLU())
        self.spatial = nn.Sequential(block(64, 64, 7, 2), block(64, 64, 5, 2), block(64, 64, 5, 1),
                                     block(64, 64, 5, 1, 2), block(64, 64, 5, 1, 4), block(64, 64, 5, 1, 8))
        self.context = nn.Sequential(block(176, 64, 5, 1), block(64, 48, 5, 1, 2))
        self.logit = nn.Conv2d(48, 1, (1, 1))
        self.position = nn.Conv2d(48, 1, (1, 1))

    def features(self, x):
        """x [B, T, 16, 3] -> [B, 48, 1, T / 16]."""
        x = x.permute(0, 3, 2, 1) * 0.02   # [B, 3 rows, 16 columns, T], µV / 50
        columns = self.encoder(self.first(x))
        together = self.spatial(self.spatial_first(x.reshape(-1, 48, 1, self.samples)))
        return self.context(torch.cat([self.pool_max(columns), self.pool_mean(columns), together], 1))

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
    with torch.no_grad():      # the graph carries the zero-sum taps themselves
        for conv in full.modules():
            if isinstance(conv, ZeroSumConv):
                conv.weight.copy_(conv.effective_weight())
                conv.baked = True
    full.eval()
    torch.onnx.export(full, torch.zeros(1, BATCH, 16, 3), path, opset_version=11, input_names=[INPUT_NAME],
                      output_names=[OUTPUT_NAME], do_constant_folding=True)
    return full


def outputs(net, deriv):
    """The network over consecutive whole batches of the recording: (probability, position) per
    16-sample segment."""
    n = deriv.shape[0] // BATCH * BATCH
    ps, qs = [], []
    with torch.no_grad():
        for b0 in range(0, n, BATCH):
            logit, pos = net.heads(torch.from_numpy(deriv[None, b0:b0 + BATCH].reshape(1, BATCH, 16, 3)))
            ps.append(torch.sigmoid(logit)[0].numpy())
            qs.append(pos[0].numpy())
    return np.concatenate(ps), np.concatenate(qs)


def candidates(p, q, p_min=0.5, min_dist=20):
    """Candidates as the module finds them before its peak search: one per segment at or above
    p_min at its position, candidates closer than min_dist samples merged to the most probable.
    Returns sample indices."""
    found = []
    for g in np.nonzero(p >= p_min)[0]:
        Q = min(max(int(np.float32(8.0) * q[g] + 8.0), 0), 15)
        found.append((SEGMENT * g + Q, float(p[g])))
    kept = []
    for t, pg in found:
        if kept and t - kept[-1][0] < min_dist:
            if pg > kept[-1][1]:
                kept[-1] = (t, pg)
            continue
        kept.append((t, pg))
    return np.array([t for t, _ in kept], dtype=np.int64)


def detect(net, deriv, p_min=0.5, min_dist=20):
    """The candidates of the whole recording (outputs, then candidates)."""
    return candidates(*outputs(net, deriv), p_min, min_dist)
