#!/usr/bin/python3
"""Writes the installation's standard head model from fixed inputs, offline, with python3-mne.

    make_head_model.py <folder>

HeadModel.xml: the 94 electrodes of MNE's bundled standard_1020 montage (T3, T4, T5 and T6 are
its aliases of T7, T8, P7 and P8, at the same places), a three-shell sphere fitted to them, the
points of a 10 mm grid inside the inner shell as source points, and the free-orientation lead
field of every electrode at every point (x, y and z component, in microvolts per nanoampere
metre, so that EEG in microvolts gives sources in nAm). Positions are MNE head coordinates in
millimetres (x to the right, y to the front, z up), every source point a whole number.

SourceSpace.xml: the same source points as voxels of the standard MRI, written as the source-space
loader reads them. The MRI has the axes of the source-localisation window's views: x from the
front to the back (217 voxels of 1 mm, the coronal slices), y from below upwards (181, the axial
slices), z from the right to the left (181, the sagittal slices); the head origin lies at voxel
(122, 50, 90), which puts the sphere's centre near the volume's centre. Head point (x, y, z) mm is
voxel (122 - y, 50 + z, 90 - x), and voxel (i, j, k) is written as the numbers (181 - k, 217 - i, j).
"""
import os
import sys

import numpy as np

MRI_DIMS = (217, 181, 181)     # voxels front to back, bottom to top, right to left
MRI_ORIGIN = (122, 50, 90)     # voxel of the head origin
GRID_MM = 10.0


def numbers(values, fmt):
    return " ".join(fmt % v for v in values)


def build():
    import mne
    mne.set_log_level("ERROR")
    montage = mne.channels.make_standard_montage("standard_1020")
    info = mne.create_info(montage.ch_names, 256.0, "eeg")
    info.set_montage(montage)
    sphere = mne.make_sphere_model("auto", "auto", info)
    src = mne.setup_volume_source_space(pos=GRID_MM, sphere=sphere, sphere_units="m")
    fwd = mne.make_forward_solution(info, None, src, sphere, eeg=True, meg=False, n_jobs=1)
    fwd = mne.convert_forward_solution(fwd, surf_ori=False, force_fixed=False)
    gain = fwd["sol"]["data"] * 1e-3  # V/(A m) -> uV/(nA m)
    points = np.round(fwd["src"][0]["rr"][fwd["src"][0]["vertno"]] * 1000.0).astype(int)
    electrodes = np.array([ch["loc"][:3] for ch in fwd["info"]["chs"]]) * 1000.0
    return fwd["info"]["ch_names"], electrodes, points, gain


def write(folder):
    labels, electrodes, points, gain = build()
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<HeadModel>", "  <Electrodes>"]
    for e, label in enumerate(labels):
        lines.append('    <Electrode label="%s" position="%s">%s</Electrode>'
                     % (label, ",".join("%.3f" % v for v in electrodes[e]), numbers(gain[e], "%.7g")))
    lines += ["  </Electrodes>", "  <SourceSpace>%s</SourceSpace>" % numbers(points.ravel(), "%d"), "</HeadModel>", ""]
    with open(os.path.join(folder, "HeadModel.xml"), "w") as f:
        f.write("\n".join(lines))

    voxels = np.array(MRI_ORIGIN) + np.stack([-points[:, 1], points[:, 2], -points[:, 0]], axis=1)
    if (voxels < 0).any() or (voxels >= np.array(MRI_DIMS)).any():
        raise SystemExit("a source point lies outside the standard MRI")
    abc = np.stack([MRI_DIMS[2] - voxels[:, 2], MRI_DIMS[0] - voxels[:, 0], voxels[:, 1]], axis=1)
    with open(os.path.join(folder, "SourceSpace.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<SourceSpace>\n  <Voxels>%s</Voxels>\n</SourceSpace>\n'
                % numbers(abc.ravel(), "%d"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    write(sys.argv[1])
