"""Chooses the network's output calibration (smoothing over neighbouring units, a hold and a
shifted logit) on validation recordings of their own (sets 4 and 5 of data.py: 60 seizures in 30
recordings of 20 minutes, 96 seizure-free hours), after training.

The runner flags a unit at a probability of 0.75 and opens an event at each rising flag; the
calibration picks, among the settings that find at least 95 % of the validation seizures with a
median latency of at most 15 s and give at most one event in 50 seizure-free hours, the one with
the smallest 10-minute burden error (95th percentile). Then, with that smoothing and offset, it
picks the hold the same way: a seizure is recognised some seconds after its onset, and its flags
stop with its evidence, so without a hold every burden that holds a seizure falls short of it by
that delay. The hold only continues flags within a run, so it opens no event and finds no seizure
of its own. The seizure-free hours are many, so that a rate of false events well under the
target's 0.05 per hour can be told apart from none."""
from multiprocessing import Pool

import numpy as np
import torch

import data
import model as M
import postprocess

VALID_SEIZURES, VALID_FREE = 4, 5
SMOOTHING = [1, 5, 9, 15, 21, 31, 41, 61]
OFFSETS = [0.25 * i for i in range(-8, 33)]   # a negative offset raises the logits
HOLDS = [0, 8, 16, 24, 32, 40, 48]             # units


def _seizure_recording(index):
    return data.recording(VALID_SEIZURES, index, 1200.0, 2, 1.5)


def _free_recording(index):
    return data.recording(VALID_FREE, index, 1800.0, 0, 1.5)


def _generate(job):
    make, index = job
    return make(index)


def run_logits(net, d):
    """(unit logits [runs, T], flat new units [runs, N]) of a recording's runs, fed as the runner
    feeds them."""
    padded = np.concatenate([np.zeros((M.K, M.DELAY * M.UNIT_SAMPLES), np.float32), d], axis=1)
    starts = range(0, padded.shape[1] - M.SAMPLES + 1, M.NEW * M.UNIT_SAMPLES)
    out, flat = [], []
    with torch.no_grad():
        for chunk in range(0, len(starts), 16):
            x = np.stack([padded[:, s:s + M.SAMPLES].T for s in starts[chunk:chunk + 16]])
            out.append(net.unit_logits(torch.from_numpy(x.reshape(-1, M.SAMPLES, 1, M.K, 1))).numpy())
            flat.append(flat_units(x))
    return np.concatenate(out), np.concatenate(flat)


def flat_units(x):
    """[runs, N]: which new units of the runs' input [runs, ..., K] are flat, as the graph tells
    them."""
    return np.abs(x.reshape(x.shape[0], M.UNITS, -1)).mean(2)[:, M.WINDOW:] < M.FLAT_UV


def calibrated(logits, pick, hold=0, flat=None):
    """The calibrated logits [runs, N] before the offset, as the exported graph forms them (flat
    units, see flat_units, far below any threshold)."""
    x = logits @ pick
    out = x.copy()
    for d in range(1, hold + 1):
        out[:, d:] = np.maximum(out[:, d:], x[:, :-d])
    return out if flat is None else np.where(flat, -1e6, out)


def measure(runs, pick, offset, hold=0):
    """(detected, latencies, false events, burden errors) of the validation runs for one setting.
    Vectorised form of postprocess.Bookkeeping: an event begins at every rising flag."""
    detected, latencies, false_events, errors = 0, [], 0, []
    for (logits, flat), labels, found in runs:
        z = calibrated(logits, pick, hold, flat) - offset
        probs = (1.0 / (1.0 + np.exp(-np.maximum(z, -80.0)))).reshape(-1)
        flags = probs >= postprocess.P_THRESHOLD
        begins = np.flatnonzero(flags & ~np.concatenate([[False], flags[:-1]])) * M.TIME_UNIT
        if not found:
            false_events += begins.size
            continue
        for _kind, s, e in found:
            hits = begins[(begins >= s - 10.0) & (begins <= e)]
            if hits.size:
                detected += 1
                latencies.append(max(float(hits.min()) - s, -10.0))
        window = np.ones(postprocess.SHORT_UNITS)
        short = np.convolve(flags.astype(float), window, "full")[:flags.size]
        share = np.convolve(labels[:flags.size].astype(float), window, "full")[:flags.size]
        errors.extend((np.abs(short - share) / postprocess.SHORT_UNITS * 100.0)[postprocess.SHORT_UNITS - 1:])
    return detected, latencies, false_events, np.array(errors)


EVENTS_PER_HOUR = 0.02


def calibrate(net, seizure_recordings=30, free_recordings=192, log=print, workers=2):
    net.eval()
    runs = []
    with Pool(workers) as pool:
        # A few recordings at a time: only their logits are kept.
        jobs = [(_seizure_recording, i) for i in range(seizure_recordings)]
        jobs += [(_free_recording, i) for i in range(free_recordings)]
        for first in range(0, len(jobs), 16):
            chunk = jobs[first:first + 16]
            recs = pool.map(_generate, chunk)
            runs += [(run_logits(net, d), labels, found) for d, labels, found in recs]
    seizures = sum(len(found) for _r, _l, found in runs)
    hours = free_recordings * 0.5

    def choose(settings):
        best, best_key, fallback, fallback_key = None, None, None, None
        for k, offset, hold in settings:
            detected, lat, fd, err = measure(runs, M.smoothing_pick(k).numpy(), offset, hold)
            sens = detected / seizures
            median = float(np.median(lat)) if lat else 1e9
            p95 = float(np.percentile(err, 95))
            chosen = (k, offset, hold, sens, median, fd, p95)
            if sens >= 0.95 and median <= 15.0 and fd <= EVENTS_PER_HOUR * hours:
                key = (p95, fd)
                if best_key is None or key < best_key:
                    best, best_key = chosen, key
            key = (fd, -sens)
            if fallback_key is None or key < fallback_key:
                fallback, fallback_key = chosen, key
        return best or fallback

    k, offset = choose([(k, offset, 0) for k in SMOOTHING for offset in OFFSETS])[:2]
    k, offset, hold, sens, median, fd, p95 = choose([(k, offset, hold) for hold in HOLDS])
    log("calibrate: smoothing %d units, offset %.2f, hold %d units: validation sensitivity %.1f %% of %d, "
        "median latency %.1f s, %d events in %.1f seizure-free hours, burden error p95 %.1f points" % (
            k, offset, hold, 100.0 * sens, seizures, median, fd, hours, p95))
    net.set_calibration(k, offset, hold)
