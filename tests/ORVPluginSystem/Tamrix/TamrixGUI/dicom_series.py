#!/usr/bin/python3
"""Writes a small MR series with pydicom for the MRI loader's checks and the volume the loader
must make of it, sharing no code with the loader.

    dicom_series.py <Resources folder> <orientation: axial | sagittal> [<spacing: x,y,z in mm> [<rows>]]
    dicom_series.py <Resources folder> --expected   (for a series that is there already)

<folder>/StandardMRI/: five slices of 7 rows x 9 columns of 16-bit samples (fixed seed), named so
that byte order and letter order differ ("IM_A" ... before "IM_b"), beside a text file and a link
to the first slice, which the loader must skip; 1 mm voxels unless a spacing across the columns,
the rows and the slices is given. Orientation "axial" is 1 0 0 / 0 1 0 (rows kept
as they are), "sagittal" 0 1 0 / 0 0 -1 (rows turned upside down).

Prints gdcminfo's direction cosines of the first file, and writes <folder>/expected.raw: the
volume as the loader must give it, x (column) fastest, then y (row, turned unless the first row
and column cosines are both 1), then z (file in byte order of the paths), little-endian uint16.
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

ROWS, COLUMNS, SLICES = 7, 9, 5
ORIENTATIONS = {"axial": [1, 0, 0, 0, 1, 0], "sagittal": [0, 1, 0, 0, 0, -1]}
NAMES = ["IM_A.dcm", "IM_B.dcm", "IM_C.dcm", "IM_a.dcm", "IM_b.dcm"]


def write(folder, orientation, spacing=(1, 1, 1), rows=ROWS):
    series = os.path.join(folder, "StandardMRI")
    os.makedirs(series, exist_ok=True)
    rng = np.random.default_rng(4545)
    frames = rng.integers(0, 4000, size=(SLICES, rows, COLUMNS), dtype=np.uint16)
    study, series_uid, frame_uid = generate_uid(), generate_uid(), generate_uid()
    cosines = ORIENTATIONS[orientation]
    normal = np.cross(cosines[:3], cosines[3:])
    for k, name in enumerate(NAMES):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = FileDataset(None, Dataset(), file_meta=meta, preamble=b"\0" * 128)
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "MR"
        ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.FrameOfReferenceUID = study, series_uid, frame_uid
        ds.InstanceNumber = k + 1
        ds.ImageOrientationPatient = cosines
        ds.ImagePositionPatient = [float(v) for v in normal * k * spacing[2]]
        ds.PixelSpacing = [spacing[1], spacing[0]]  # between the rows, then the columns
        ds.SliceThickness = ds.SpacingBetweenSlices = spacing[2]
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows, ds.Columns = rows, COLUMNS
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        ds.PixelData = frames[k].astype("<u2").tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(os.path.join(series, name), write_like_original=False)
    with open(os.path.join(series, "notes.txt"), "w") as f:
        f.write("not an image\n")
    link = os.path.join(series, "IM_0_link.dcm")
    if not os.path.lexists(link):
        os.symlink(os.path.join(series, NAMES[0]), link)

    expected(folder)


def expected(folder):
    """The loader's reading: pydicom's pixels, the files in byte order of their paths (no links,
    only what pydicom reads as images), the rows turned unless the orientation is plain axial."""
    series = os.path.join(folder, "StandardMRI")
    paths = sorted(os.path.join(series, n).encode() for n in os.listdir(series)
                   if os.path.isfile(os.path.join(series, n)) and not os.path.islink(os.path.join(series, n))
                   and n.endswith(".dcm"))
    datasets = [pydicom.dcmread(p.decode()) for p in paths]
    pixels = [d.pixel_array for d in datasets]
    cosines = [float(v) for v in datasets[0].ImageOrientationPatient]
    half_away = lambda v: int(np.trunc(v + (0.5 if v >= 0 else -0.5)))
    lower_left = half_away(cosines[0]) == 1 and half_away(cosines[4]) == 1
    volume = np.stack([p if lower_left else p[::-1, :] for p in pixels])  # [z, y, x]
    volume.astype("<u2").tofile(os.path.join(folder, "expected.raw"))

    report = subprocess.run(["gdcminfo", paths[0].decode()], capture_output=True, text=True, check=True).stdout
    print([line for line in report.splitlines() if line.startswith("DirectionCosines")][0])


if __name__ == "__main__":
    if sys.argv[2] == "--expected":
        expected(sys.argv[1])
    else:
        write(sys.argv[1], sys.argv[2], *([[float(v) for v in sys.argv[3].split(",")]] if len(sys.argv) > 3 else []),
              *([int(sys.argv[4])] if len(sys.argv) > 4 else []))
