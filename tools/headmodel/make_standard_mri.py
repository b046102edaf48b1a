#!/usr/bin/python3
"""Writes the installation's standard MRI, a phantom head, and its brain surface from fixed
inputs, offline, with numpy only.

    make_standard_mri.py <Resources folder>

StandardMRI/IM000.dcm ... IM180.dcm: a DICOM series (MR image storage, explicit VR little endian,
16-bit unsigned), one sagittal slice per file from the right to the left, 217 columns (front to
back) x 181 rows (top to bottom) of 1 mm, slices 1 mm apart, so that the image it loads into has
the axes of the source-localisation window's views: 217 x 181 x 181 voxels, x from the front to
the back (coronal slices), y from below upwards (axial slices), z from the right to the left
(sagittal slices). Voxel (i, j, k) is the head model's point (90 - k, 122 - i, j - 50) mm (x to the
right, y to the front, z up): the head origin at voxel (122, 50, 90), where make_head_model.py
places it. The image orientation is 0 1 0 / 0 0 -1, which the window's loader reads with its rows
turned upside down (any orientation but the plain axial one), so the rows' last, the bottom,
becomes y = 0.

The phantom is the head model's sphere model laid into the volume: concentric shells around its
centre (brain 84.5 mm, CSF to 86 mm, skull to 89 mm, scalp to 91 mm, so that every source point,
at most 83.3 mm from the centre, lies in brain), with grey matter over white matter, a midline
fissure and two ventricles, a nose in front and a neck below. The outermost millimetres of the
scalp at the left side and at the vertex lie beyond the volume's edges.

3DResources/braingerade.obj: the brain's outer surface (a sphere of 84.5 mm, 2562 vertices) in
metres, placed so that the source-localisation window's transform of the surface (rotation by 180
degrees about y, by 5 degrees about z, scale 4.6, shift by -0.075 along y, the last acting first)
lays it onto the brain of the volume in the window's 3-D frame, where the volume is centred on 0
and its largest side (217 voxels) is 1.
"""
import math
import os
import struct
import sys
import uuid

import numpy as np

DIMS = (217, 181, 181)              # voxels front to back, bottom to top, right to left
ORIGIN = np.array([122, 50, 90])    # voxel of the head model's origin
CENTRE = np.array([-1.0, 13.9, 39.3])  # centre of the head model's sphere model, mm
BRAIN, CSF, SKULL, SCALP = 84.5, 86.0, 89.0, 91.0
GREY_DEPTH = 4.0
# T1-like contrast: the scalp's fat brightest, white matter over grey, CSF and bone dark. The
# window's grey scale comes from its first slices, the volume's edges, where the neck is scalp.
VALUES = {"air": 0, "scalp": 760, "skull": 90, "csf": 140, "grey": 430, "white": 680}

# The window's transform of the brain surface and its 3-D frame.
SURFACE_SCALE, SURFACE_SHIFT_Y, SURFACE_TILT_DEG = 4.6, -0.075, 5.0


def uid(what):
    return "2.25.%d" % uuid.uuid5(uuid.NAMESPACE_URL, "quorvex/standard-mri/" + what).int


def head_mm(voxels):
    """Head-model millimetres (x right, y front, z up) of voxel indices [..., 3]."""
    d = np.asarray(voxels, dtype=np.float64) - ORIGIN
    return np.stack([-d[..., 2], -d[..., 0], d[..., 1]], axis=-1)


def voxels_of(points_mm):
    """Voxel indices (front-back, bottom-top, right-left) of head-model millimetres [..., 3]."""
    p = np.asarray(points_mm, dtype=np.float64)
    return ORIGIN + np.stack([-p[..., 1], p[..., 2], -p[..., 0]], axis=-1)


def phantom():
    """The volume as uint16, indexed [x, y, z] of the window's axes."""
    x, y, z = np.moveaxis(head_mm(np.stack(np.meshgrid(*(np.arange(n) for n in DIMS), indexing="ij"), axis=-1)), -1, 0)
    dx, dy, dz = x - CENTRE[0], y - CENTRE[1], z - CENTRE[2]
    r = np.sqrt(dx * dx + dy * dy + dz * dz)
    v = np.zeros(DIMS, dtype=np.uint16)
    neck = (np.hypot(dx, (y - 0.0) / 1.2) < 48.0) & (z < CENTRE[2])
    nose = ((x - CENTRE[0]) / 12.0) ** 2 + ((y - 98.0) / 16.0) ** 2 + ((z - 5.0) / 24.0) ** 2 < 1.0
    v[neck | nose | (r < SCALP)] = VALUES["scalp"]
    v[r < SKULL] = VALUES["skull"]
    v[r < CSF] = VALUES["csf"]
    # Grey matter over white: a folded boundary 2 to 6 mm under the surface.
    theta, phi = np.arccos(np.clip(dz / np.maximum(r, 1e-9), -1, 1)), np.arctan2(dy, dx)
    folds = GREY_DEPTH * (1.0 + 0.5 * np.sin(9 * theta) * np.sin(7 * phi))
    v[r < BRAIN] = VALUES["grey"]
    v[r < BRAIN - folds] = VALUES["white"]
    fissure = (np.abs(dx) < 1.5) & (dz > -10.0) & (r < BRAIN)
    ventricles = (((np.abs(dx) - 9.0) / 5.0) ** 2 + ((dy + 5.0) / 24.0) ** 2 + ((dz - 8.0) / 9.0) ** 2) < 1.0
    v[fissure | ventricles] = VALUES["csf"]
    return v


def element(group, number, vr, value):
    if isinstance(value, str):
        data = value.encode("ascii")
        data += (b"\0" if vr == "UI" else b" ") * (len(data) % 2)
    else:
        data = value
    if vr in ("OB", "OW", "SQ", "UN", "UT"):
        return struct.pack("<HH2sHI", group, number, vr.encode(), 0, len(data)) + data
    return struct.pack("<HH2sH", group, number, vr.encode(), len(data)) + data


def us(value):
    return struct.pack("<H", value)


def ds(*values):
    return "\\".join(("%.6f" % v).rstrip("0").rstrip(".") for v in values)


def slice_file(k, frame):
    """One DICOM file of slice k: frame is [row, column] uint16."""
    instance = uid("image/%d" % k)
    meta = b"".join([
        element(0x0002, 0x0001, "OB", b"\0\1"),
        element(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.4"),
        element(0x0002, 0x0003, "UI", instance),
        element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1"),
        element(0x0002, 0x0012, "UI", uid("implementation")),
        element(0x0002, 0x0013, "SH", "QUORVEX_PHANTOM"),
    ])
    rows, columns = frame.shape
    # Pixel (row 0, column 0) in the patient's LPS frame (x to the left, y to the back, z up): slice
    # k lies k - 90 mm to the left, column c c - 122 mm to the back, row r 130 - r mm up.
    position = (float(k - ORIGIN[2]), -float(ORIGIN[0]), float(DIMS[1] - 1 - ORIGIN[1]))
    data = b"".join([
        element(0x0008, 0x0008, "CS", "DERIVED\\PRIMARY\\PHANTOM"),
        element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.4"),
        element(0x0008, 0x0018, "UI", instance),
        element(0x0008, 0x0020, "DA", "20260101"),
        element(0x0008, 0x0060, "CS", "MR"),
        element(0x0008, 0x0070, "LO", "Quorvex"),
        element(0x0008, 0x103E, "LO", "Standard head phantom"),
        element(0x0010, 0x0010, "PN", "Phantom^Standard"),
        element(0x0010, 0x0020, "LO", "PHANTOM"),
        element(0x0018, 0x0050, "DS", ds(1.0)),
        element(0x0018, 0x0088, "DS", ds(1.0)),
        element(0x0020, 0x000D, "UI", uid("study")),
        element(0x0020, 0x000E, "UI", uid("series")),
        element(0x0020, 0x0011, "IS", "1"),
        element(0x0020, 0x0013, "IS", str(k + 1)),
        element(0x0020, 0x0032, "DS", ds(*position)),
        element(0x0020, 0x0037, "DS", ds(0, 1, 0, 0, 0, -1)),
        element(0x0020, 0x0052, "UI", uid("frame")),
        element(0x0020, 0x1041, "DS", ds(position[0])),
        element(0x0028, 0x0002, "US", us(1)),
        element(0x0028, 0x0004, "CS", "MONOCHROME2"),
        element(0x0028, 0x0010, "US", us(rows)),
        element(0x0028, 0x0011, "US", us(columns)),
        element(0x0028, 0x0030, "DS", ds(1.0, 1.0)),
        element(0x0028, 0x0100, "US", us(16)),
        element(0x0028, 0x0101, "US", us(16)),
        element(0x0028, 0x0102, "US", us(15)),
        element(0x0028, 0x0103, "US", us(0)),
        element(0x0028, 0x1050, "DS", ds(380)),
        element(0x0028, 0x1051, "DS", ds(760)),
        element(0x7FE0, 0x0010, "OW", frame.astype("<u2").tobytes()),
    ])
    return (b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, "UL", struct.pack("<I", len(meta))) + meta + data)


def write_series(folder, volume):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.endswith(".dcm"):
            os.remove(os.path.join(folder, name))
    for k in range(DIMS[2]):
        # Row r holds voxel row y = 180 - r: the top first; column c voxel x = c, the front first.
        frame = volume[:, ::-1, k].T
        with open(os.path.join(folder, "IM%03d.dcm" % k), "wb") as f:
            f.write(slice_file(k, frame))


def icosphere(levels):
    t = (1.0 + math.sqrt(5.0)) / 2.0
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
                (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    vertices = [np.array(v, dtype=float) / np.linalg.norm(v) for v in vertices]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(levels):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                m = vertices[a] + vertices[b]
                vertices.append(m / np.linalg.norm(m))
                middle[key] = len(vertices) - 1
            return middle[key]

        faces = [f for a, b, c in faces
                 for f in ((a, mid(a, b), mid(c, a)), (b, mid(b, c), mid(a, b)), (c, mid(c, a), mid(b, c)),
                           (mid(a, b), mid(b, c), mid(c, a)))]
    return np.array(vertices), faces


def surface_to_obj_frame(points_mm):
    """The inverse of the window's surface transform, from head-model millimetres."""
    voxels = voxels_of(points_mm)
    normalised = (voxels - np.array(DIMS) / 2.0) / max(DIMS)
    a = math.radians(-SURFACE_TILT_DEG)
    undo_tilt = np.array([[math.cos(a), -math.sin(a), 0], [math.sin(a), math.cos(a), 0], [0, 0, 1]])
    undo_turn = np.diag([-1.0, 1.0, -1.0])
    return (normalised @ undo_turn.T) @ undo_tilt.T / SURFACE_SCALE - np.array([0.0, SURFACE_SHIFT_Y, 0.0])


def write_surface(path):
    directions, faces = icosphere(4)
    obj = surface_to_obj_frame(CENTRE + BRAIN * directions)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("# Brain surface of the standard phantom head (metres; see make_standard_mri.py)\n")
        f.writelines("v %.6f %.6f %.6f\n" % tuple(v) for v in obj)
        f.writelines("f %d %d %d\n" % (a + 1, b + 1, c + 1) for a, b, c in faces)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    write_series(os.path.join(sys.argv[1], "StandardMRI"), phantom())
    write_surface(os.path.join(sys.argv[1], "3DResources", "braingerade.obj"))
