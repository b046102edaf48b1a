#!/usr/bin/python3
"""The density volume of one time step as the source-localisation window makes it, built
independently with numpy and smoothed with scipy.ndimage.gaussian_filter (standard deviation 4
voxels, kernel to 1.5 deviations each side, as VTK's Gaussian smoothing with its default radius
factor), compared with the window's smoothed volume.

    density_reference.py <nx,ny,nz> <sources: "x,y,z,value;..."> <smoothed.raw>

The cubes: 11 voxels a side around each source (truncated toward zero), later sources over
earlier ones, outside voxels skipped. smoothed.raw: float32, x fastest. Compared are the voxels at
least a kernel radius (6) from every border, where VTK shortens and renormalises its kernel and
scipy pads. Prints "MAXDIFF d PEAK p".
"""
import sys

import numpy as np
from scipy.ndimage import gaussian_filter


def main():
    nx, ny, nz = (int(v) for v in sys.argv[1].split(","))
    volume = np.zeros((nz, ny, nx), dtype=np.float32)
    for source in sys.argv[2].split(";"):
        x, y, z, value = (float(v) for v in source.split(","))
        ix = [int(np.trunc(np.float32(x) + np.float32(d))) for d in range(-5, 6)]
        iy = [int(np.trunc(np.float32(y) + np.float32(d))) for d in range(-5, 6)]
        iz = [int(np.trunc(np.float32(z) + np.float32(d))) for d in range(-5, 6)]
        for k in iz:
            for j in iy:
                for i in ix:
                    if 0 <= i < nx and 0 <= j < ny and 0 <= k < nz:
                        volume[k, j, i] = value
    reference = gaussian_filter(volume.astype(np.float64), sigma=4.0, truncate=1.5, mode="constant")
    ours = np.fromfile(sys.argv[3], dtype="<f4").reshape(nz, ny, nx)
    inner = (slice(6, -6),) * 3
    print("MAXDIFF %.3g PEAK %.6g" % (np.abs(ours[inner] - reference[inner]).max(), reference.max()))


if __name__ == "__main__":
    main()
