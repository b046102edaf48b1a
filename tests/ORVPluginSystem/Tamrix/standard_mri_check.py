#!/usr/bin/python3
"""Checks the installation's standard MRI, its source space and its brain surface on their own
terms, sharing no code with the tool that writes them.

    standard_mri_check.py <Resources folder>

- StandardMRI/: every file is read as a DICOM file from the standard's encoding rules (preamble,
  "DICM", the meta group with its group length, explicit VR little endian, even lengths, tags
  ascending, the last element ending the file); the series is MR image storage, 16-bit unsigned
  monochrome, 217 columns x 181 rows of 1 mm, slices 1 mm apart in file name order with one
  orientation, one study, series and frame of reference, and unique instances.
- The same series through two independent readers: pydicom (every file's pixels, position,
  orientation and size equal what the rules above read) and gdcminfo (the first and last files
  parse as 217 x 181 MR images of 16-bit unsigned samples with the same orientation).
- The volume as the source-localisation window's loader takes it: the files in byte order of
  their names, the rows turned upside down unless the orientation's first row and column cosines
  are both 1; its voxel (i, j, k) must lie at the head model's point (90 - k, 122 - i, j - 50) mm
  (x right, y front, z up) by the series' own position and orientation: the axes of the window's
  views, x from the front to the back, y from below upwards, z from the right to the left.
- SourceSpace.xml, converted as the source-space loader converts it: every source point lies in
  the brain (grey or white matter, or the CSF of the midline fissure and the ventricles), with no
  skull among its 26 neighbours.
- 3DResources/braingerade.obj, placed as the window places it (rotation 180 degrees about y, 5
  about z, scale 4.6, shift -0.075 along y, the last acting first, into the 3-D frame where the
  volume is centred on 0 and its largest side is 1): a closed surface whose every vertex has
  brain 4 % inside it and no brain 4 % outside it.

Prints one line per check; exits 1 at the first failure ("FAIL: ...").

    standard_mri_check.py --source-voxels <SourceSpace.xml>

prints the voxel of every source point, one "x y z" line each, as the loader converts them.
"""
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

import numpy as np

GREY, WHITE, CSF, SKULL = 430, 680, 140, 90
DIMS = (217, 181, 181)   # the volume: front to back, bottom to top, right to left
ROWS, COLUMNS = 181, 217  # of each sagittal slice
LONG_VRS = {b"OB", b"OW", b"OF", b"OD", b"OL", b"SQ", b"UT", b"UN", b"UC", b"UR"}


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def read_dicom(path):
    data = open(path, "rb").read()
    check(len(data) > 132 and data[128:132] == b"DICM", "%s: no DICM preamble" % path)
    at, elements, last, meta_end = 132, {}, (0, 0), None
    while at < len(data):
        check(len(data) - at >= 8, "%s: truncated element at %d" % (path, at))
        group, number = struct.unpack_from("<HH", data, at)
        vr = data[at + 4:at + 6]
        check(re.fullmatch(rb"[A-Z]{2}", vr) is not None, "%s: (%04x,%04x) has no explicit VR" % (path, group, number))
        if vr in LONG_VRS:
            check(data[at + 6:at + 8] == b"\0\0", "%s: reserved bytes set" % path)
            length = struct.unpack_from("<I", data, at + 8)[0]
            at += 12
        else:
            length = struct.unpack_from("<H", data, at + 6)[0]
            at += 8
        check(length % 2 == 0, "%s: (%04x,%04x) of odd length %d" % (path, group, number, length))
        check(at + length <= len(data), "%s: (%04x,%04x) runs past the end" % (path, group, number))
        check((group, number) > last, "%s: (%04x,%04x) out of order" % (path, group, number))
        last = (group, number)
        value = data[at:at + length]
        at += length
        elements[(group, number)] = (vr, value)
        if (group, number) == (0x0002, 0x0000):
            meta_end = at + struct.unpack("<I", value)[0]
        if group == 0x0002 and meta_end is not None:
            check(at <= meta_end, "%s: the meta group is longer than its group length" % path)
        if group != 0x0002 and meta_end is not None:
            check(at - length - (12 if vr in LONG_VRS else 8) == meta_end, "%s: group length wrong" % path)
            meta_end = None
    return elements


def text(elements, tag):
    vr, value = elements[tag]
    return value.rstrip(b"\0 ").decode("ascii")


def numbers(elements, tag):
    return [float(v) for v in text(elements, tag).split("\\")]


def us(elements, tag):
    return struct.unpack("<H", elements[tag][1])[0]


def valid_uid(uid):
    return len(uid) <= 64 and re.fullmatch(r"(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))*", uid) is not None


def load_series(folder):
    names = sorted((n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))),
                   key=lambda n: os.path.join(folder, n).encode())
    check(len(names) == 181, "%d files in StandardMRI" % len(names))
    files = [read_dicom(os.path.join(folder, n)) for n in names]
    first = files[0]
    check(text(first, (0x0002, 0x0010)) == "1.2.840.10008.1.2.1", "not explicit VR little endian")
    for f in files:
        check(text(f, (0x0008, 0x0016)) == "1.2.840.10008.5.1.4.1.1.4", "not MR image storage")
        check(text(f, (0x0002, 0x0003)) == text(f, (0x0008, 0x0018)), "meta and data instance UIDs differ")
        for tag in ((0x0008, 0x0018), (0x0020, 0x000D), (0x0020, 0x000E), (0x0020, 0x0052)):
            check(valid_uid(text(f, tag)), "invalid UID %r" % text(f, tag))
        for tag in ((0x0020, 0x000D), (0x0020, 0x000E), (0x0020, 0x0052), (0x0020, 0x0037)):
            check(f[tag] == first[tag], "(%04x,%04x) differs within the series" % tag)
        check((us(f, (0x0028, 0x0010)), us(f, (0x0028, 0x0011))) == (ROWS, COLUMNS), "not 181 rows x 217 columns")
        check([us(f, (0x0028, t)) for t in (0x0002, 0x0100, 0x0101, 0x0102, 0x0103)] == [1, 16, 16, 15, 0],
              "not 16-bit unsigned single samples")
        check(text(f, (0x0028, 0x0004)) == "MONOCHROME2", "not MONOCHROME2")
        check(numbers(f, (0x0028, 0x0030)) == [1.0, 1.0], "pixels not 1 mm")
        check(len(f[(0x7FE0, 0x0010)][1]) == ROWS * COLUMNS * 2, "pixel data of the wrong size")
    check(len({text(f, (0x0008, 0x0018)) for f in files}) == 181, "instance UIDs repeat")
    positions = np.array([numbers(f, (0x0020, 0x0032)) for f in files])
    orientation = np.array(numbers(first, (0x0020, 0x0037)))
    row_dir, col_dir = orientation[:3], orientation[3:]
    normal = np.cross(row_dir, col_dir)
    steps = positions[1:] - positions[:-1]
    check(np.allclose(steps, normal) or np.allclose(steps, -normal),
          "slices are not 1 mm apart along the normal in name order")
    print("SERIES 181 files, %d x %d of 1 mm, orientation %s" % (COLUMNS, ROWS, " ".join("%g" % v for v in orientation)))

    check_with_other_readers(folder, names, files, positions, orientation)

    lower_left = round_half_away(orientation[0]) == 1 and round_half_away(orientation[4]) == 1
    pixels = [np.frombuffer(f[(0x7FE0, 0x0010)][1], "<u2").reshape(ROWS, COLUMNS) for f in files]
    # [x, y, z] = [column, row (turned unless lower left), file]
    volume = np.stack([p if lower_left else p[::-1, :] for p in pixels], axis=2).transpose(1, 0, 2)
    check(volume.shape == DIMS, "volume of %s" % (volume.shape,))

    # Where voxel (i, j, k) lies by the series' geometry, against the head model's frame.
    for i, j, k in ((0, 0, 0), (122, 50, 90), (216, 180, 180), (200, 17, 93)):
        row = j if lower_left else ROWS - 1 - j
        lps = positions[k] + i * row_dir + row * col_dir
        head = np.array([-lps[0], -lps[1], lps[2]])
        check(np.allclose(head, [90 - k, 122 - i, j - 50]), "voxel %s lies at %s mm" % ((i, j, k), head))
    print("VOLUME %d x %d x %d, lower left %s, head origin at voxel 122 50 90" % (volume.shape + (lower_left,)))
    return volume


def check_with_other_readers(folder, names, files, positions, orientation):
    import subprocess
    import pydicom
    for name, f, position in zip(names, files, positions):
        d = pydicom.dcmread(os.path.join(folder, name))
        ours = np.frombuffer(f[(0x7FE0, 0x0010)][1], "<u2").reshape(ROWS, COLUMNS)
        check(d.pixel_array.dtype == np.uint16 and np.array_equal(d.pixel_array, ours),
              "%s: pydicom reads other pixels" % name)
        check((d.Rows, d.Columns) == (ROWS, COLUMNS), "%s: pydicom reads %d x %d" % (name, d.Columns, d.Rows))
        check(np.allclose([float(v) for v in d.ImagePositionPatient], position), "%s: pydicom reads another position" % name)
        check(np.allclose([float(v) for v in d.ImageOrientationPatient], orientation),
              "%s: pydicom reads another orientation" % name)
    cosines = "(" + ",".join("%g" % v for v in orientation) + ")"
    for name in (names[0], names[-1]):
        run = subprocess.run(["gdcminfo", os.path.join(folder, name)], capture_output=True, text=True)
        report = run.stdout
        check(run.returncode == 0, "gdcminfo refuses %s: %s" % (name, run.stderr.strip()))
        for line in ("MR Image Storage", "Dimensions: (%d,%d,1)" % (COLUMNS, ROWS), "ScalarType found   :UINT16",
                     "DirectionCosines: %s" % cosines):
            check(line in report, "gdcminfo on %s lacks %r" % (name, line))
    print("READERS pydicom and gdcminfo agree")


def round_half_away(v):
    return int(np.trunc(float(v) + (0.5 if v >= 0 else -0.5)))


def source_voxels(path):
    root = ET.parse(path).getroot()
    items = re.split(r"\s+", root[0].text.strip())
    check(len(items) % 3 == 0, "source space of %d numbers" % len(items))
    groups = np.array(items, dtype=np.float32).reshape(-1, 3)
    s, t = np.float32(np.sin(np.float32(-1.5707964))), np.float32(np.cos(np.float32(-1.5707964)))
    nx, nz = np.float32(DIMS[0]), np.float32(DIMS[2])
    return np.array([[round_half_away(nx - b), round_half_away(c + t * a),
                      round_half_away(nz + s * a + t * c)] for a, b, c in groups])


def check_sources(volume, voxels):
    check(((voxels >= 0) & (voxels < np.array(volume.shape))).all(), "a source point lies outside the volume")
    values = volume[voxels[:, 0], voxels[:, 1], voxels[:, 2]]
    check(np.isin(values, [GREY, WHITE, CSF]).all(), "a source point lies outside the brain: %s" % set(values))
    padded = np.pad(volume, 1)
    for i, j, k in voxels:
        check(not (padded[i:i + 3, j:j + 3, k:k + 3] == SKULL).any(), "skull next to the source voxel %s" % ((i, j, k),))
    print("SOURCES %d in the brain (%d in grey or white matter)" % (len(voxels), np.isin(values, [GREY, WHITE]).sum()))


def check_surface(volume, path):
    vertices, faces = [], []
    for line in open(path):
        parts = line.split()
        if parts and parts[0] == "v":
            vertices.append([float(v) for v in parts[1:4]])
        elif parts and parts[0] == "f":
            faces.append([int(v.split("/")[0]) - 1 for v in parts[1:]])
    p = np.array(vertices)
    check(all(0 <= v < len(p) for f in faces for v in f), "a face names a missing vertex")
    edges = {}
    for f in faces:
        for a, b in zip(f, f[1:] + f[:1]):
            edges[(min(a, b), max(a, b))] = edges.get((min(a, b), max(a, b)), 0) + 1
    check(set(edges.values()) == {2}, "the surface is not closed")
    check(len(p) - len(edges) + len(faces) == 2, "the surface is not one sphere-like piece")

    def rotation(axis, degrees):
        a = np.radians(degrees)
        c, s = np.cos(a), np.sin(a)
        return {"y": np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]]),
                "z": np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])}[axis]

    world = ((p + [0.0, -0.075, 0.0]) * 4.6) @ rotation("z", 5).T @ rotation("y", 180).T
    dims = np.array(volume.shape, dtype=float)
    voxels = world * dims.max() + dims / 2.0
    centre = voxels.mean(axis=0)

    def value(points):
        q = np.clip(np.rint(points).astype(int), 0, np.array(volume.shape) - 1)
        return volume[q[:, 0], q[:, 1], q[:, 2]]

    inside = value(centre + 0.96 * (voxels - centre))
    outside = value(centre + 1.04 * (voxels - centre))
    check(np.isin(inside, [GREY, WHITE, CSF]).all(), "surface vertices without brain inside them")
    check(not np.isin(outside, [GREY, WHITE]).any(), "surface vertices with brain outside them")
    print("SURFACE %d vertices %d faces, closed, on the brain's boundary" % (len(p), len(faces)))


def main(folder):
    try:
        volume = load_series(os.path.join(folder, "StandardMRI"))
        check_sources(volume, source_voxels(os.path.join(folder, "SourceSpace.xml")))
        check_surface(volume, os.path.join(folder, "3DResources", "braingerade.obj"))
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--source-voxels":
        print("\n".join("%d %d %d" % tuple(v) for v in source_voxels(sys.argv[2])))
        sys.exit(0)
    sys.exit(main(sys.argv[1]))
