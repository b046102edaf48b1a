"""Training and evaluation data from the project's EEG generator (tests/fixtures/eeg_generator.py).

A recording is fixed by its seed, a pair (set, index): set 1 is training, 2 the evaluation
seizures, 3 the evaluation's seizure-free hours, 4 and 5 calibration (calibrate.py), 6 the
training's seizure-free recordings crowded with PD and RDA runs, 7 and 8 a development pair for
comparing training variants, 12 and 13 a second evaluation pair (seizures, seizure-free hours)
kept for the final check of a network, so the sets never share a recording.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures"))
import eeg_generator  # noqa: E402

import model as M  # noqa: E402

TRAIN, EVAL_SEIZURES, EVAL_FREE, TRAIN_CROWDED = 1, 2, 3, 6
DEV_SEIZURES, DEV_FREE = 7, 8
FRESH_SEIZURES, FRESH_FREE = 12, 13


def _units(mask):
    return mask[: mask.size // M.UNIT_SAMPLES * M.UNIT_SAMPLES].reshape(-1, M.UNIT_SAMPLES).mean(1) >= 0.5


def recording(set_id, index, seconds, seizures, busy=1.0):
    """(derivations [K, n] float32 µV at 250 Hz, unit labels [n // 125] bool, seizures)."""
    eeg, mask, found = eeg_generator.random_recording(seconds, M.RATE, [set_id, index], seizures, busy)
    return eeg_generator.double_banana(eeg).astype(np.float32), _units(mask), found


def _with_runs(set_id, index, seconds, seizures, busy):
    """recording() and the PD and RDA runs placed in it, as (kind, start, end)."""
    eeg, mask, found, placed = eeg_generator.random_recording(seconds, M.RATE, [set_id, index], seizures,
                                                              busy, patterns=True)
    runs = [p for p in placed if p[0] in ("pd", "rda")]
    return eeg_generator.double_banana(eeg).astype(np.float32), _units(mask), found, runs


def training_recording(index):
    """Training recordings: ten minutes, mostly with seizures, some seizure-free and busy; with
    their PD and RDA runs."""
    rng = np.random.default_rng([TRAIN, index, 0])
    seizures = int(rng.choice([0, 1, 2, 3], p=[0.25, 0.35, 0.25, 0.15]))
    return _with_runs(TRAIN, index, 600.0, seizures, rng.uniform(0.5, 2.5))


def crowded_recording(index):
    """Seizure-free training recordings of ten minutes with many PD and RDA runs (and more of
    every artefact): the patterns whose start looks most like a seizure's."""
    rng = np.random.default_rng([TRAIN_CROWDED, index, 0])
    return _with_runs(TRAIN_CROWDED, index, 600.0, 0, rng.uniform(2.5, 4.0))
