#!/usr/bin/python3
"""Expected colours of the time-frequency plot, computed independently with numpy.

Input (argv[1], JSON): power as a list of bins (row 0 = shortest period) of lists of slots, the
lower and upper frequency limits L and U. Output (stdout, JSON): per bin and slot the shown value
and its RGB colour under the plot's colour map (dark blue at ln 2, stops 0.3 blue, 0.65 cyan,
0.75 yellow, 0.9 red, dark red at ln 32).
"""
import json
import sys

import numpy as np

cfg = json.loads(sys.argv[1])
power = np.array(cfg["power"], dtype=np.float64)
low, up = float(cfg["L"]), float(cfg["U"])
largest = power.max()
v = up * power / largest
with np.errstate(divide="ignore"):
    shown = np.where(low > v, np.log(low), np.log(np.maximum(v, 1e-300)))
ratio = (shown - np.log(2.0)) / (np.log(32.0) - np.log(2.0))
stops = np.array([0.0, 0.3, 0.65, 0.75, 0.9, 1.0])
colours = np.array([[0, 0, 128], [0, 0, 255], [0, 255, 255], [255, 255, 0], [255, 0, 0], [128, 0, 0]], dtype=float)
rgb = np.stack([np.interp(np.clip(ratio, 0, 1), stops, colours[:, c]) for c in range(3)], axis=-1)
print(json.dumps({"value": shown.tolist(), "rgb": rgb.tolist()}))
