#!/usr/bin/python3
"""Writes the demo recording: a Micromed file of synthetic but lifelike scalp EEG.

usage: /usr/bin/python3 scripts/make-demo-recording.py OUT.TRC [--minutes N] [--seed S] [--video]
       /usr/bin/python3 scripts/make-demo-recording.py OUT.EMS [--minutes N] [--seed S]

30 minutes (by default) of the 19 channels of the 10-20 system against the recording reference
G2, plus ECG, at 256 samples per second, 16 bits. What a reviewer finds in it:
  - background activity with a 1/f spectrum, spatially smooth;
  - posterior alpha (about 10 Hz, largest at O1/O2) while the eyes are closed, which blocks
    when they open; notes mark every "Eyes open" and "Eyes closed";
  - eye blinks at Fp1/Fp2 while the eyes are open, and the slow swing of each eye opening;
  - muscle artefact (broadband 20-80 Hz) over the temporal channels while the patient chews;
  - a few interictal spike-and-slow-wave complexes, left temporal (T3 > F7, T5 > C3);
  - one 60-second rhythmic seizure-like discharge from the left temporal region: it starts at
    about 8 Hz and low amplitude, slows to 3 Hz while it grows and spreads to the neighbouring,
    then the right-sided channels, and ends in postictal slowing; the heart rate rises with it;
  - a little 50 Hz mains hum, so the notch has something to remove;
  - notes (technician's comments) and flags (marked stretches) as Micromed stores them.
With --video, a video of the seizure with a minute before and after it is written beside the
recording as VID_1.MP4 (made by ffmpeg) and entered in the recording's video table, as the
acquisition system stores its camera files: its picture shows the recording's clock, so a reviewer
sees that video and EEG are in step, and a caption while the seizure lasts.
The content depends only on the seed, so the same command always writes the same file. The file
layout comes from the test fixture writer (tests/fixtures/micromed_fixture.py); the samples are
made here with numpy.
An output named *.EMS gets the same EEG and ECG as an EMS recording (tests/fixtures/eeg_generator.py
writes it): its reader hands on each channel's reference electrode, G2 for all of the EEG, which
the seizure-burden model asks for (the Micromed reader gives none). It has no notes, flags or video.
Its name starts with "S", as the names of EMS raw recordings do (S0001.EMS).
With --spike-times FILE, the peak times of the interictal spikes (seconds after the recording's
start, one per line) are also written to FILE; with OUT "-" only they are written.
"""
import argparse
import calendar
import os
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import eeg_generator  # noqa: E402
import micromed_fixture  # noqa: E402

RATE = 256
LABELS = ["Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3", "Pz",
          "P4", "T6", "O1", "O2", "ECG"]
EEG = LABELS[:19]
# Positions on a flat head map (x: left -1 to right 1, y: back -1 to front 1), for smooth fields.
POS = {
    "Fp1": (-0.3, 0.95), "Fp2": (0.3, 0.95), "F7": (-0.8, 0.6), "F3": (-0.4, 0.5), "Fz": (0.0, 0.5),
    "F4": (0.4, 0.5), "F8": (0.8, 0.6), "T3": (-1.0, 0.0), "C3": (-0.5, 0.0), "Cz": (0.0, 0.0),
    "C4": (0.5, 0.0), "T4": (1.0, 0.0), "T5": (-0.8, -0.6), "P3": (-0.4, -0.5), "Pz": (0.0, -0.5),
    "P4": (0.4, -0.5), "T6": (0.8, -0.6), "O1": (-0.3, -0.95), "O2": (0.3, -0.95),
}
START = (2024, 3, 7, 9, 30, 0)
PHYS_RANGE = 3200  # microvolts at the ends of the 16-bit range


def field(centre, width):
    """Weight per EEG channel of a source at centre (Gaussian fall-off with distance)."""
    cx, cy = centre
    return np.array([np.exp(-((POS[e][0] - cx) ** 2 + (POS[e][1] - cy) ** 2) / (2 * width ** 2)) for e in EEG])


def pink_noise(rng, channels, n):
    """Noise with a 1/f power spectrum, unit standard deviation per row."""
    spectrum = rng.standard_normal((channels, n // 2 + 1)) + 1j * rng.standard_normal((channels, n // 2 + 1))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    shape = 1.0 / np.sqrt(np.maximum(f, 0.5))
    shape[f > 70] *= np.exp(-(f[f > 70] - 70) / 10.0)
    x = np.fft.irfft(spectrum * shape, n)
    return x / x.std(axis=1, keepdims=True)


def smooth_step(t, t0, rise):
    return 0.5 * (1 + np.tanh((t - t0) / rise))


def eye_schedule(duration, rng, hold_begin, hold_end):
    """Alternating stretches with the eyes closed and open: (begin, end, closed). From hold_begin
    to hold_end (the seizure and the time after it) the eyes stay open."""
    stretches = []
    t = 0.0
    closed = True
    while t < duration:
        length = rng.uniform(40, 110) if closed else rng.uniform(20, 45)
        end = min(duration, t + length)
        if t < hold_begin < end:
            end = hold_begin
        stretches.append((t, end, closed))
        t = end
        closed = not closed
        if t == hold_begin:
            if stretches[-1][2]:
                stretches.append((hold_begin, hold_end, False))
            else:
                stretches[-1] = (stretches[-1][0], hold_end, False)
            t = hold_end
            closed = True
    return stretches


def write_video(path, start, begin, length, seizure_at, seizure_len):
    """The camera file: the recording's clock, a marker that moves steadily (and shakes while the
    seizure lasts) and a caption during the seizure. False when ffmpeg is missing or fails."""
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        print("make-demo-recording: ffmpeg is missing, so the demo has no video", file=sys.stderr)
        return False
    clock = calendar.timegm((start[0], start[1], start[2], start[3], start[4], start[5], 0, 0, 0)) + begin
    font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    text = "drawtext=fontfile=%s:fontsize=28:fontcolor=white:x=(w-tw)/2:y=20:" % font
    during = "between(t,%g,%g)" % (seizure_at, seizure_at + seizure_len)
    filters = ",".join([
        text + "text='%%{pts\\:gmtime\\:%d\\:%%H\\\\\\:%%M\\\\\\:%%S}'" % int(clock),
        "drawbox=x='20+mod(t*40\\,260)':y='150+%s*12*sin(2*PI*t*3)':w=20:h=20:color=yellow:t=fill" % during.replace(",", "\\,"),
        "drawtext=fontfile=%s:fontsize=16:fontcolor=red:x=(w-tw)/2:y=200:text='Seizure':enable='%s'" % (font, during),
    ])
    command = [ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
               "color=c=0x203040:s=320x240:r=10:d=%g" % length, "-vf", filters,
               "-c:v", "mpeg4", "-q:v", "4", "-g", "10", path]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        # What ffmpeg wrote before it failed goes too: run.sh takes a video that is there as made and
        # would keep the recording that names none from then on.
        if os.path.exists(path):
            os.remove(path)
        print("make-demo-recording: ffmpeg failed, so the demo has no video:\n" + result.stderr, file=sys.stderr)
        return False
    return True


def write_whole(path, write):
    """Calls write(name) with a name beside path and moves what it wrote to path once it is
    complete: a run that fails part-way (a full disk, say) leaves the earlier file or none, never
    the first part of a recording, which run.sh would take as the made demo from then on."""
    part = path + ".part"
    try:
        write(part)
        os.replace(part, path)
    except BaseException:
        if os.path.exists(part):
            os.remove(part)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--seed", type=int, default=20240307)
    parser.add_argument("--video", action="store_true", help="also write the seizure's video (needs ffmpeg)")
    parser.add_argument("--spike-times", help="also write the spikes' peak times (seconds) to this file")
    args = parser.parse_args()
    if args.out.upper().endswith(".EMS") and not os.path.basename(args.out).upper().startswith("S"):
        parser.error("an EMS recording's name starts with S (its reader takes other names for other kinds)")

    rng = np.random.default_rng(args.seed)
    duration = args.minutes * 60.0
    n = int(round(duration * RATE))
    t = np.arange(n) / RATE
    eeg = np.zeros((19, n))
    # A note at sample 0 would read as the end of the note table.
    notes = [(RATE, "Recording started, patient awake")]
    flags = []

    # Background: local and shared 1/f activity, larger over the front-central areas at rest.
    local = pink_noise(rng, 19, n)
    shared = pink_noise(rng, 3, n)
    centres = [(-0.5, 0.3), (0.5, 0.3), (0.0, -0.4)]
    for k in range(3):
        eeg += 9.0 * np.outer(field(centres[k], 0.6), shared[k])
    eeg += 7.0 * local

    # The seizure's place in the recording: about 60 % of the way, on a whole second.
    seizure_start = float(int(duration * 0.6))
    seizure_len = 60.0

    # Eyes: closed and open stretches, alpha while closed, blinks while open.
    stretches = eye_schedule(duration, rng, seizure_start - 30, seizure_start + seizure_len + 150)
    closed = np.zeros(n)
    for begin, end, is_closed in stretches:
        if is_closed:
            closed += smooth_step(t, begin, 0.3) - smooth_step(t, end, 0.3)
        if begin > 0:
            notes.append((int(begin * RATE), "Eyes closed" if is_closed else "Eyes open"))
    # Alpha is gone during the seizure and slowly returns after it.
    recovery = 1.0 - (smooth_step(t, seizure_start, 1.0) - smooth_step(t, seizure_start + seizure_len + 90, 30.0))
    alpha_freq = 9.8 + 0.3 * np.sin(2 * np.pi * t / 97.0) + 0.1 * np.cumsum(rng.standard_normal(n)) / np.sqrt(n)
    alpha_phase = 2 * np.pi * np.cumsum(alpha_freq) / RATE
    waxing = 0.65 + 0.35 * np.sin(2 * np.pi * t / 2.7 + 1.3 * np.sin(2 * np.pi * t / 11.0))
    alpha_field = field((0.0, -1.0), 0.55)
    alpha_field[EEG.index("O2")] *= 1.1  # slightly larger on the right, as is common
    alpha = 38.0 * np.sin(alpha_phase) * waxing * (0.25 + 0.75 * closed) * recovery
    eeg += np.outer(alpha_field, alpha)

    frontal = field((0.0, 1.05), 0.35)
    for begin, end, is_closed in stretches:
        # Opening and closing the eyes moves the eyeballs: a slow swing at the frontal poles.
        if begin > 0:
            swing = (100.0 if not is_closed else -70.0) * np.exp(-((t - begin - 0.25) / 0.25) ** 2)
            eeg += np.outer(frontal, swing)
        if is_closed:
            continue
        blink = begin + rng.uniform(1.0, 3.0)
        while blink < end - 0.5:
            amp = rng.uniform(110, 190)
            i0, i1 = int((blink - 0.4) * RATE), int((blink + 0.6) * RATE)
            tb = t[i0:i1] - blink
            shape = amp * np.exp(-(tb / 0.09) ** 2) * (tb < 0) + amp * np.exp(-(tb / 0.16) ** 2) * (tb >= 0)
            eeg[:, i0:i1] += np.outer(frontal, shape)
            blink += rng.uniform(2.0, 6.0)

    # Muscle artefact while the patient chews: temporal channels, broadband, in bursts.
    chew_start = float(int(duration * 0.35))
    notes.append((int(chew_start * RATE), "Patient chewing"))
    temporal = np.zeros(19)
    for e, w in (("T3", 1.0), ("T4", 1.0), ("F7", 0.7), ("F8", 0.7), ("T5", 0.4), ("T6", 0.4)):
        temporal[EEG.index(e)] = w
    chew_envelope = np.zeros(n)
    for k in range(9):
        c0 = chew_start + 1.1 * k
        chew_envelope += np.exp(-((t - c0 - 0.35) / 0.2) ** 4)
    emg = rng.standard_normal((19, n))
    b_hp = np.exp(-2 * np.pi * 20.0 / RATE)  # one-pole high-pass: above about 20 Hz
    emg = emg - np.concatenate([emg[:, :1], emg[:, :-1]], axis=1) * b_hp
    eeg += 35.0 * emg * np.outer(temporal, chew_envelope)

    # Interictal spike-and-slow-wave complexes, left temporal.
    spike_field = field((-1.0, 0.0), 0.45)
    spike_times = []
    candidates = np.linspace(duration * 0.1, duration * 0.95, 9)
    for c in candidates:
        s = round(c + rng.uniform(-20, 20), 2)
        if abs(s - seizure_start) < seizure_len + 120:
            continue
        spike_times.append(s)
        ts = t - s
        window = np.abs(ts) < 0.6
        tw = ts[window]
        spike = -160.0 * np.exp(-(tw / 0.018) ** 2) + 45.0 * np.exp(-((tw - 0.035) / 0.02) ** 2)
        wave = -70.0 * np.exp(-((tw - 0.2) / 0.09) ** 2)
        eeg[:, window] += np.outer(spike_field, spike + wave)
    for s in spike_times[:2]:
        flags.append((int((s - 1) * RATE), int((s + 1) * RATE)))
    if args.spike_times:
        with open(args.spike_times, "w") as f:
            f.writelines("%.2f\n" % s for s in spike_times)
        if args.out == "-":
            return 0

    # The seizure: rhythmic activity that starts left temporal at about 8 Hz and slows to 3 Hz
    # while it grows and spreads; abrupt end, then postictal slowing.
    ts = t - seizure_start
    in_seizure = (ts >= -1) & (ts <= seizure_len + 1)
    u = np.clip(ts[in_seizure] / seizure_len, 0, 1)
    freq = 8.0 - 5.0 * u ** 0.8
    phase = 2 * np.pi * np.cumsum(freq) / RATE
    # Sharper waves as it slows: a little second and third harmonic.
    wave = np.sin(phase) + 0.35 * u * np.sin(2 * phase - 0.6) + 0.15 * u * np.sin(3 * phase - 1.2)
    growth = 20.0 + 110.0 * u ** 0.7
    end_taper = 1 - smooth_step(ts[in_seizure], seizure_len, 0.4)
    start_taper = smooth_step(ts[in_seizure], 0.0, 0.5)
    onset = {"T3": 0, "F7": 3, "T5": 5, "C3": 9, "Fp1": 12, "P3": 14, "F3": 15, "O1": 20, "Cz": 24, "Fz": 25,
             "Pz": 26, "T4": 32, "F8": 35, "T6": 36, "C4": 38, "F4": 40, "Fp2": 42, "P4": 43, "O2": 45}
    weight = {e: 1.0 for e in EEG}
    weight.update({"T3": 1.0, "F7": 0.85, "T5": 0.8, "C3": 0.7, "Fp1": 0.5, "P3": 0.55, "F3": 0.6, "O1": 0.4,
                   "Cz": 0.45, "Fz": 0.4, "Pz": 0.4, "T4": 0.6, "F8": 0.5, "T6": 0.5, "C4": 0.45, "F4": 0.4,
                   "Fp2": 0.35, "P4": 0.35, "O2": 0.3})
    for i, e in enumerate(EEG):
        spread = smooth_step(ts[in_seizure], onset[e], 2.0)
        lag = 0.02 * onset[e] / 10.0  # later channels trail a little
        shifted = np.interp(t[in_seizure] - lag, t[in_seizure], wave)
        eeg[i, in_seizure] += weight[e] * growth * spread * start_taper * end_taper * shifted
    # Ictal muscle in the second half, postictal delta afterwards.
    late = smooth_step(ts, seizure_len * 0.6, 3.0) * (1 - smooth_step(ts, seizure_len, 0.3))
    eeg += 12.0 * emg * np.outer(temporal + 0.2, late)
    post = np.exp(-np.clip(ts - seizure_len, 0, None) / 40.0) * smooth_step(ts, seizure_len, 0.5)
    delta = pink_noise(rng, 1, n)[0]
    delta_lp = np.convolve(delta, np.hanning(96) / np.hanning(96).sum(), mode="same")
    delta_lp /= delta_lp.std()
    eeg += np.outer(0.4 + 0.6 * field((-0.8, 0.0), 0.8), 70.0 * delta_lp * post)
    notes.append((int((seizure_start - 4) * RATE), "Patient reports rising feeling"))
    notes.append((int((seizure_start + 20) * RATE), "Staring, lip smacking"))
    notes.append((int((seizure_start + seizure_len + 15) * RATE), "Patient confused, not answering"))
    notes.append((int((seizure_start + seizure_len + 150) * RATE), "Patient answers questions again"))
    flags.append((int(seizure_start * RATE), int((seizure_start + seizure_len) * RATE)))

    # ECG: about 70 beats per minute, faster during and after the seizure; a trace of it at the
    # temporal electrodes.
    rate_bpm = 70.0 + 40.0 * smooth_step(t, seizure_start + 10, 8.0) * (1 - smooth_step(t, seizure_start + 200, 40.0))
    beat_phase = np.cumsum(rate_bpm / 60.0 / RATE)
    beats = np.nonzero(np.diff(np.floor(beat_phase)) > 0)[0] + 1
    ecg = 25.0 * pink_noise(rng, 1, n)[0] * 0.3
    qrs_t = np.arange(-0.3, 0.5, 1.0 / RATE)
    qrs = (1000.0 * np.exp(-(qrs_t / 0.012) ** 2) - 180.0 * np.exp(-((qrs_t + 0.03) / 0.01) ** 2)
           - 250.0 * np.exp(-((qrs_t - 0.03) / 0.012) ** 2) + 220.0 * np.exp(-((qrs_t - 0.25) / 0.05) ** 2)
           + 90.0 * np.exp(-((qrs_t + 0.18) / 0.035) ** 2))
    beat_train = np.zeros(n)
    beat_train[beats] = 1.0
    ecg += np.convolve(beat_train, qrs, mode="full")[int(0.3 * RATE):int(0.3 * RATE) + n]
    ecg_trace = np.zeros(19)
    for e, w in (("T3", 0.012), ("T4", 0.01), ("T5", 0.015), ("T6", 0.012)):
        ecg_trace[EEG.index(e)] = w
    eeg += np.outer(ecg_trace, ecg)

    # Mains hum, a little unequal between electrodes.
    hum = 3.0 * np.sin(2 * np.pi * 50.0 * t)
    eeg += np.outer(0.5 + rng.random(19), hum)

    # A short recording (--minutes below the seizure's place) keeps only what lies inside it.
    notes = sorted((s, text) for s, text in notes if 0 < s < n)
    flags = [(b, e) for b, e in flags if 0 <= b < e <= n]
    data = np.vstack([eeg, ecg[None, :]])
    if args.out.upper().endswith(".EMS"):
        write_whole(args.out, lambda name: eeg_generator.write_ems(name, data, LABELS, ["G2"] * 19 + ["ECG2"], RATE,
                                                                   START, patient=("Demo", "Quorvex")))
        return 0
    raw = np.clip(np.round(data * 32768.0 / PHYS_RANGE) + 32768, 0, 65535).astype("<u2")

    video_table = []
    if args.video:
        video_begin = max(0.0, seizure_start - 60.0)
        video_end = min(duration, seizure_start + seizure_len + 60.0)
        if write_video(os.path.join(os.path.dirname(os.path.abspath(args.out)), "VID_1.MP4"), START,
                       video_begin, video_end - video_begin, seizure_start - video_begin, seizure_len):
            video_table.append([int(video_begin * 1000), int((video_end - video_begin) * 1000), 1])

    recipe = {
        "type": 4, "channels": 20, "frames": 0, "bytes": 2, "rate": RATE,
        "start": list(START), "surname": "Demo", "firstname": "Quorvex", "birth": [1984, 6, 12],
        "labels": LABELS, "negative": ["G2"] * 19 + ["ECG2"],
        "logic_min": [0], "logic_max": [65535], "ground": [32768],
        "phys_min": [-PHYS_RANGE], "phys_max": [PHYS_RANGE], "unit": [0],
        "notes": [[s, text] for s, text in notes], "flags": [[b, e] for b, e in flags],
        "video": video_table,
    }
    header, _, _, _ = micromed_fixture.build(recipe)

    def write_trc(name):
        with open(name, "wb") as f:
            f.write(header)
            # The data area holds frames: one sample of every channel after the other.
            f.write(np.ascontiguousarray(raw.T).tobytes())

    write_whole(args.out, write_trc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
