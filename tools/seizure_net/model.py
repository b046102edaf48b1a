"""The seizure network, its input layout and the parameter file the model runner reads.

The runner hands the network T units of EEG (T x S x c samples, 0.5 s per unit at 250 samples per
second) of M = 1 montage of K = 18 derivations, sample after sample, and reads back one seizure
probability for each of the N = T - W newest units.
"""
import json

import torch
from torch import nn

TIME_UNIT = 0.5              # seconds per unit
UNITS = 180                  # T: units of EEG in one run (90 s)
WINDOW = 120                 # W: units handed on to the next run
DELAY = 120                  # L: units of zeros before the first run's data
NEW = UNITS - WINDOW         # N: probabilities per run
RATE = 250                   # samples per second after the resampler
UNIT_SAMPLES = int(RATE * TIME_UNIT)   # S x c = 125
SAMPLES = UNITS * UNIT_SAMPLES         # 22500
MONTAGES = 1
DERIVATIONS = ["Fp1-F7", "F7-T7", "T7-P7", "P7-O1", "Fp1-F3", "F3-C3", "C3-P3", "P3-O1",
               "Fz-Cz", "Cz-Pz", "Fp2-F8", "F8-T8", "T8-P8", "P8-O2", "Fp2-F4", "F4-C4",
               "C4-P4", "P4-O2"]
K = len(DERIVATIONS)
# Chains of neighbouring derivations along the montage's columns (first derivation, count).
CHAINS = [(0, 4), (4, 4), (8, 2), (10, 4), (14, 4)]
FRAME = 25                   # samples per frame of the first layer (0.1 s)
FLAT_UV = 0.01               # mean absolute sample (µV) below which a unit is flat input
INPUT_NAMES = ["eeg_input", "units_per_sequence"]
OUTPUT_NAME = "Identity_6"


def params(model_byte_size):
    """The model parameter file's object, keys in the order the runner checks them."""
    return {"model_byte_size": model_byte_size, "units_per_tf_session": UNITS,
            "delay_units": DELAY, "units_per_window": WINDOW, "time_unit": TIME_UNIT,
            "allow_non_available_channels": True, "input_montage": [DERIVATIONS]}


def write_params(path, model_byte_size):
    with open(path, "w") as f:
        json.dump(params(model_byte_size), f, indent=1)
        f.write("\n")


def spans(lengths):
    """[K, K + E]: the derivations themselves and the sums of runs of neighbouring derivations of
    one chain (Fp1-F7 + F7-T7 = Fp1-T7), each difference once (both left and both right chains
    begin and end at the same electrodes)."""
    cols = [torch.eye(K)]
    seen = set()
    for first, count in CHAINS:
        for length in lengths:
            for start in range(first, first + count - length + 1):
                a, b = DERIVATIONS[start].split("-")[0], DERIVATIONS[start + length - 1].split("-")[1]
                if (a, b) in seen:
                    continue
                seen.add((a, b))
                c = torch.zeros(K, 1)
                c[start:start + length] = 1.0
                cols.append(c)
    return torch.cat(cols, 1)


def block(cin, cout, kernel, stride=1, dilation=1):
    pad = dilation * (kernel - 1) // 2
    return nn.Sequential(nn.Conv2d(cin, cout, (1, kernel), (1, stride), (0, pad), (1, dilation), bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU())


class SeizureNet(nn.Module):
    """Every derivation passes the same encoder (a filter bank over 0.3 s around each 0.1-s frame,
    fine enough to tell a low-voltage fast rhythm from muscle, then a strided convolution down to
    one feature vector per 0.5-s unit and two more along the units, so that each derivation's
    rhythm is seen over 6.5 s); the maximum and the mean over the derivations then go through
    dilated convolutions along the units that reach across the whole 90 s of the run (so that a
    rhythm that keeps its rate and size for a minute, as PD and RDA runs do, can be told from one
    that evolves), and a 1 x 1 convolution gives one logit per unit. The last N, calibrated,
    become the probabilities. A second 1 x 1 convolution, used in training only, tells which units
    hold a PD or an RDA run.

    The derivations the encoder sees can include sums of neighbouring derivations of one chain
    (set_spans; the committed network: lengths 2, 3 and 4, kept in its weights as "mix"): a
    wide field such as that of generalised spike and wave differs little between neighbouring
    electrodes and mostly cancels in each derivation of the montage, while a difference across
    a whole chain (Fp1-O1) shows it at two to three times the size.

    Calibration (calibrate.py): the logits are averaged over k neighbouring units of the run, each
    of the newest N units keeps the largest average of itself and the `hold` units before it
    among them, so that a seizure stays flagged for a while after its evidence fades (it was
    recognised a while after its onset too), and an offset is subtracted before the sigmoid. The
    hold stays within the newest N units: a flag it keeps set continues flags of the same run, so
    it never begins an event of its own. A unit of flat input (mean absolute sample below FLAT_UV,
    such as the zeros fed past a recording's end) gets a probability of 0: the network never saw
    flat EEG after a recording and sees seizures in it."""

    def __init__(self, width=32, context_width=48):
        super().__init__()
        self.encoder = nn.Sequential(
            block(FRAME, width, 3),          # one feature vector per 0.1-s frame, from 0.3 s around it
            block(width, width, 5, 5),       # one per unit
            block(width, width, 5),          # per derivation: rhythm over 2.5 s ...
            block(width, width, 5, 1, 2))    # ... and 6.5 s
        self.context = nn.Sequential(
            block(2 * width, context_width, 9, 1, 1),
            block(context_width, context_width, 9, 1, 2),
            block(context_width, context_width, 9, 1, 4),
            block(context_width, context_width, 9, 1, 8),
            block(context_width, context_width, 9, 1, 16),
            block(context_width, context_width, 9, 1, 32))
        self.head = nn.Conv2d(context_width, 1, (1, 1))
        # Training only: which units hold a PD or an RDA run (not in the exported graph).
        self.patterns = nn.Conv2d(context_width, 2, (1, 1))
        self.register_buffer("mix", torch.eye(K))
        self.set_mix(self.mix)          # the montage's own derivations (set_spans adds chain sums)
        self.register_buffer("pick", smoothing_pick(1))      # keeps the last N units
        self.register_buffer("unused", torch.zeros(UNITS, NEW))
        # Set after training on recordings of their own (calibrate.py): smoothing k, offset and
        # hold (units).
        self.register_buffer("calibration", torch.tensor([1.0, 0.0, 0.0]))
        self.register_buffer("lowered", torch.zeros(NEW))
        self.register_buffer("mean_of_unit", torch.full((UNIT_SAMPLES * K, 1), 1.0 / (UNIT_SAMPLES * K)),
                             persistent=False)
        self.hold = 0

    def set_spans(self, lengths):
        """The derivations the encoder sees: the montage's own and the chain sums of the given
        lengths (see spans)."""
        self.set_mix(spans(lengths))

    def set_mix(self, mix):
        self.mix = mix.clone()
        self.pool_max = nn.MaxPool2d((mix.shape[1], 1))
        self.pool_mean = nn.AvgPool2d((mix.shape[1], 1))

    def set_calibration(self, k, offset, hold=0):
        if not 0 <= int(hold) < NEW:
            raise ValueError("a hold of %s units does not fit the %d new units of a run" % (hold, NEW))
        self.calibration.copy_(torch.tensor([float(k), float(offset), float(int(hold))]))
        self.pick.copy_(smoothing_pick(k))
        self.lowered.fill_(-float(offset))
        self.hold = int(hold)

    def load_weights(self, path):
        """Loads weights.pt with its calibration and the derivations its encoder sees; weights
        written before the hold or the chain sums existed read with none."""
        state = torch.load(path)
        c = state["calibration"].tolist() + [0.0]
        state["calibration"] = torch.tensor(c[:3])
        self.set_mix(state.setdefault("mix", torch.eye(K)))
        self.load_state_dict(state)
        self.set_calibration(int(c[0]), c[1], int(c[2]))
        return self

    def features(self, eeg):
        """eeg [B, T*S*c, M, K, 1] -> context features of every unit [B, C, 1, T]."""
        x = torch.matmul(eeg.reshape(-1, SAMPLES // FRAME, FRAME, K), self.mix)
        x = x.permute(0, 2, 3, 1) * 0.02                          # [B, FRAME, derivations, frames], µV / 50
        x = self.encoder(x)                                       # [B, width, derivations, T]
        x = torch.cat([self.pool_max(x), self.pool_mean(x)], 1)   # [B, 2 width, 1, T]
        return self.context(x)

    def flat_units(self, eeg):
        """eeg [B, T*S*c, M, K, 1] -> [B, 1, N]: 0 for a new unit with EEG, a large number for a
        flat one (a hard step, in the operations every reader of the graph knows)."""
        activity = torch.matmul(torch.abs(eeg).reshape(-1, 1, UNITS, UNIT_SAMPLES * K), self.mean_of_unit)
        return 1e6 * torch.relu(activity.reshape(-1, 1, UNITS)[:, :, WINDOW:] * -1.0 + FLAT_UV)

    def unit_logits(self, eeg):
        """eeg [B, T*S*c, M, K, 1] -> logits of every unit [B, T]."""
        return self.head(self.features(eeg)).reshape(-1, UNITS)

    def training_logits(self, eeg):
        """(seizure logits [B, T], PD and RDA logits [B, 2, T]) for training."""
        f = self.features(eeg)
        return self.head(f).reshape(-1, UNITS), self.patterns(f).reshape(-1, 2, UNITS)

    def forward(self, eeg, units):
        """The calibrated probabilities of the last N units [1, N]; the units per sequence are
        consumed without changing the result."""
        x = torch.matmul(self.unit_logits(eeg).reshape(-1, 1, UNITS), self.pick)   # [B, 1, N]
        if self.hold:
            # The largest of each unit and the hold units before it within the newest N (the
            # ones before the first are padded far below any threshold).
            padded = nn.functional.pad(x, (self.hold, 0), value=-1e4)
            x = nn.functional.max_pool1d(padded, self.hold + 1, 1)
        x = x - self.flat_units(eeg)
        return torch.sigmoid(x.reshape(-1, NEW) + self.lowered + torch.matmul(units, self.unused))


def smoothing_pick(k):
    """[T, N]: unit i of the output is the mean of the logits of units W + i - k // 2 ...
    W + i + k // 2 that lie in the run (so k = 1 just keeps the last N units)."""
    pick = torch.zeros(UNITS, NEW)
    for i in range(NEW):
        lo, hi = max(0, WINDOW + i - k // 2), min(UNITS, WINDOW + i + k // 2 + 1)
        pick[lo:hi, i] = 1.0 / (hi - lo)
    return pick


def export(model, path):
    """Writes the ONNX graph (opset 11) with the runner's input and output names."""
    model.eval()
    eeg = torch.zeros(1, SAMPLES, MONTAGES, K, 1)
    units = torch.zeros(1, UNITS)
    torch.onnx.export(model, (eeg, units), path, opset_version=11, input_names=INPUT_NAMES,
                      output_names=[OUTPUT_NAME], do_constant_folding=True)
