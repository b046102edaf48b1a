#!/usr/bin/python3
"""The source-localisation window (Helvic's "Tamrix - not for clinical use") from outside, on an
X display without a window manager.

    source-window-shot.py export FOLDER [--jump-to-maximum]
        Lays the window at the screen's top left at 1400 x 900, with --jump-to-maximum presses
        "Jump to maximum electric density in time" (the slices follow the strongest source of
        that step), then presses "Export Images" and answers its folder dialog with FOLDER
        (xdotool); waits until the sagittal, coronal, axial and 3-D images are written.
    source-window-shot.py maximum FOLDER RESOURCES
        Reads the newest exported sagittal, coronal and axial views in FOLDER and prints where the
        hottest density lies: each view's hottest pixels (the top of the density colours, told
        from the grey MRI under the half-transparent overlay by red - green and green - blue)
        taken back through the view's camera (VTK's fit of the slice: the slice's diagonal fills
        the view's height at a view angle of 30 degrees), the volume's voxel from two views each,
        and by the MRI series of RESOURCES/StandardMRI (pydicom) the patient's side and the head
        point in millimetres (x to the right, y to the front, z up).
    source-window-shot.py marker SCREEN.xwd R,G,B X0 X1
        Prints "X Y", the centre of the widest band between the columns X0 and X1 (the viewer's
        page) of a screen dump where the colour R,G,B lies half-transparent over white or grey
        (a marker on the page, over another marker or not); exit 1 when there is none.
    source-window-shot.py widest-menu-item BEFORE.xwd AFTER.xwd
        Prints "X Y", the middle of the widest line of text of the menu that opened between the
        two screen dumps (the area where they differ); exit 1 when nothing opened.
"""
import glob
import math
import os
import subprocess
import sys
import time

import numpy as np

TITLE = "Tamrix - not for clinical use"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def geometry(window):
    values = dict(line.split("=", 1) for line in
                  subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                 text=True).stdout.split())
    return int(values.get("X", 0)), int(values.get("Y", 0)), int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def export(folder, jump):
    os.makedirs(folder, exist_ok=True)
    windows = []
    for _ in range(120):
        windows = [w for w in xdotool("search", "--onlyvisible", "--name", TITLE) if geometry(w)[3] > 300]
        if windows:
            break
        time.sleep(0.5)
    if not windows:
        raise SystemExit("source-window-shot: no window '%s'" % TITLE)
    window = windows[0]
    xdotool("windowmove", window, "0", "0")
    xdotool("windowsize", window, "1400", "900")
    xdotool("windowraise", window)
    time.sleep(2)
    if jump:
        # The button's place in the control bar at this size: its lower row, second column.
        xdotool("mousemove", "--window", window, "222", "882", "click", "1")
        time.sleep(3)
    before = set(xdotool("search", "--onlyvisible", "--classname", "Helvic"))
    # "Export Images" is the tool bar's first button, at the window's top left.
    xdotool("mousemove", "--window", window, "45", "40", "click", "1")
    dialog = None
    for _ in range(60):
        new = [w for w in xdotool("search", "--onlyvisible", "--classname", "Helvic") if w not in before and w != window]
        if new:
            dialog = new[-1]
            break
        time.sleep(0.5)
    if dialog is None:
        shown = ["%s %s" % (w, subprocess.run(["xprop", "-id", w, "WM_CLASS", "WM_NAME"], capture_output=True,
                                              text=True).stdout.replace("\n", " "))
                 for w in xdotool("search", "--onlyvisible", "--name", "")]
        raise SystemExit("source-window-shot: the export's folder dialog did not open; windows: %s" % "; ".join(shown))
    time.sleep(1.5)
    # The dialog's name box has the focus: the folder typed there and Return choose it.
    xdotool("windowfocus", "--sync", dialog)
    xdotool("key", "--window", dialog, "ctrl+a")
    xdotool("type", "--window", dialog, "--delay", "20", folder)
    time.sleep(0.5)
    xdotool("key", "--window", dialog, "Return")
    for _ in range(60):
        if all(glob.glob(os.path.join(folder, p + "_*.png")) for p in ("sagittal", "coronal", "axial", "MRI3D")):
            time.sleep(1)
            break
        time.sleep(0.5)
    else:
        raise SystemExit("source-window-shot: the export wrote no images into %s" % folder)
    for path in sorted(glob.glob(os.path.join(folder, "*.png"))):
        print("EXPORTED %s" % path)


def heat(image):
    """How far up the density colours each pixel lies: the top bands (yellow over orange to dark
    red) from red - green and green - blue of the overlay over grey; -1 below them."""
    rgb = image[..., :3].astype(np.float64)
    d1, d2 = rgb[..., 0] - rgb[..., 1], rgb[..., 1] - rgb[..., 2]
    h = np.full(d1.shape, -1.0)
    red = (d1 > 8) & (d2 <= 3)
    yellow = (d1 > 1) & (d2 > 3) & ~red
    h[red] = 206 + (255 - np.minimum(255, 2 * d1[red])) / 2.56
    h[yellow] = 156 + (255 - np.minimum(255, 2 * d2[yellow])) / 4.180328
    return h


def hottest(path):
    import matplotlib.image
    image = np.round(matplotlib.image.imread(path) * 255)
    h = heat(image)
    if h.max() < 0:
        return None
    rows, columns = np.nonzero(h >= h.max() - 4)
    height, width = h.shape
    return columns.mean(), height - 1 - rows.mean(), width, height


def to_slice(display_x, display_y, width, height, extent_w, extent_h):
    """Display point to the slice's centred coordinates under VTK's fit of a slice of the given
    extent (pixel centres) with a 30 degree view angle."""
    radius = 0.5 * math.hypot(extent_w, extent_h)
    angle = math.radians(30.0)
    if width < height:
        angle = 2 * math.atan(math.tan(angle / 2) * width / height)
    distance = radius / math.sin(angle / 2)
    visible = 2 * distance * math.tan(math.radians(15.0))
    scale = height / visible
    return (display_x - width / 2.0) / scale, (display_y - height / 2.0) / scale


def maximum(folder, resources):
    import pydicom
    series = os.path.join(resources, "StandardMRI")
    names = sorted((n for n in os.listdir(series) if n.endswith(".dcm")), key=lambda n: os.path.join(series, n).encode())
    first = pydicom.dcmread(os.path.join(series, names[0]))
    dx, dy, dz = int(first.Columns), int(first.Rows), len(names)
    cx, cy, cz = (dx - 1) / 2.0, (dy - 1) / 2.0, (dz - 1) / 2.0
    views = {}
    for view in ("sagittal", "coronal", "axial"):
        shots = sorted(glob.glob(os.path.join(folder, view + "_*.png")))
        if not shots:
            raise SystemExit("source-window-shot: no %s image in %s" % (view, folder))
        found = hottest(shots[-1])
        if found is None:
            raise SystemExit("source-window-shot: no density in %s" % shots[-1])
        x, y, w, h = found
        extent = {"sagittal": (dx - 1, dy - 1), "coronal": (dz - 1, dy - 1), "axial": (dx - 1, dz - 1)}[view]
        views[view] = to_slice(x, y, w, h, *extent)
    sx, sy = views["sagittal"][0] + cx, views["sagittal"][1] + cy
    cz_, cy_ = views["coronal"][0] + cz, views["coronal"][1] + cy
    ax, az = views["axial"][0] + cx, cz - views["axial"][1]
    voxel = np.array([(sx + ax) / 2, (sy + cy_) / 2, (cz_ + az) / 2])
    print("VIEWS sagittal x %.1f y %.1f, coronal y %.1f z %.1f, axial x %.1f z %.1f" % (sx, sy, cy_, cz_, ax, az))
    # The voxel in the patient's frame by the series' own geometry (the loader turns the rows
    # unless the series is plain axial).
    k = int(round(voxel[2]))
    image = pydicom.dcmread(os.path.join(series, names[max(0, min(dz - 1, k))]))
    cosines = np.array([float(v) for v in image.ImageOrientationPatient])
    lower_left = round(cosines[0]) == 1 and round(cosines[4]) == 1
    row = voxel[1] if lower_left else dy - 1 - voxel[1]
    lps = np.array([float(v) for v in image.ImagePositionPatient]) + voxel[0] * cosines[:3] + row * cosines[3:]
    head = np.array([-lps[0], -lps[1], lps[2]])
    side = "left" if lps[0] > 0 else "right"
    print("MAXIMUM voxel %d %d %d, head %+.0f %+.0f %+.0f mm, %s" % (tuple(np.round(voxel).astype(int)) + tuple(head)
                                                                   + (side,)))


def marker_at(image, rgb, x0=0, x1=None):
    """The centre (x, y) of the widest band where colour rgb lies half-transparent over white or
    grey (another marker below it), or None."""
    from scipy import ndimage
    colour = np.array([float(v) for v in rgb.split(",")])
    # Over a grey g, opacity a gives g + a (colour - g): green - red and blue - red grow as
    # a (colour's green - red) and a (colour's blue - red), whatever the grey.
    tint = np.array([colour[1] - colour[0], colour[2] - colour[0]])
    d = np.stack([image[..., 1] - image[..., 0], image[..., 2] - image[..., 0]], axis=-1)
    a = (d @ tint) / (tint @ tint)
    residual = np.abs(d - a[..., None] * tint).sum(axis=-1)
    mask = (a > 0.12) & (a < 1.05) & (residual < 5.0)
    # A marker spans the page from top to bottom (the traces cross it): the columns where it
    # covers a third of the screen's height, the widest run of them.
    columns = mask.sum(axis=0) > mask.shape[0] / 3
    columns[:x0] = False
    if x1 is not None:
        columns[x1:] = False
    labels, count = ndimage.label(columns)
    if count == 0:
        return None
    widths = ndimage.sum(columns, labels, range(1, count + 1))
    xs = np.nonzero(labels == 1 + int(np.argmax(widths)))[0]
    ys = np.nonzero(mask[:, xs].any(axis=1))[0]
    return int(round(xs.mean())), int(round(np.median(ys)))


def read_screen(path):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from xwd_to_png import read_xwd
    width, height, rows = read_xwd(path)
    return np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, width, 3).astype(float)


def widest_menu_item(before_path, after_path):
    from scipy import ndimage
    before, after = read_screen(before_path), read_screen(after_path)
    changed = np.abs(after - before).sum(axis=2) > 30
    labels, count = ndimage.label(ndimage.binary_closing(changed, iterations=3))
    if count == 0:
        print("no menu opened")
        sys.exit(1)
    sizes = ndimage.sum(changed, labels, range(1, count + 1))
    ys, xs = ndimage.find_objects(labels)[int(np.argmax(sizes))]
    # Inside the menu's frame.
    ys, xs = slice(ys.start + 3, ys.stop - 3), slice(xs.start + 4, xs.stop - 4)
    menu = after[ys, xs].mean(axis=2)
    # Text is dark on the menu's light rows (the highlighted row is dark with light text: both
    # show as strong contrast against the row's own background).
    background = np.median(menu, axis=1, keepdims=True)
    ink = np.abs(menu - background) > 80
    lines, n = ndimage.label(ink.any(axis=1))
    best, best_width = None, 0
    for index in range(1, n + 1):
        rows = np.nonzero(lines == index)[0]
        if len(rows) < 4:
            continue
        columns = np.nonzero(ink[rows].any(axis=0))[0]
        width = columns.max() - columns.min()
        if width > best_width:
            best, best_width = rows, width
    if best is None:
        print("no text in the menu")
        sys.exit(1)
    print("%d %d" % (xs.start + (xs.stop - xs.start) // 2, ys.start + int(best.mean())))


def marker(path, rgb, x0, x1):
    found = marker_at(read_screen(path), rgb, x0, x1)
    if found is None:
        print("no area of colour %s" % rgb)
        sys.exit(1)
    print("%d %d" % found)


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "export" and sys.argv[3:] in ([], ["--jump-to-maximum"]):
        export(os.path.abspath(sys.argv[2]), len(sys.argv) == 4)
    elif len(sys.argv) == 4 and sys.argv[1] == "maximum":
        maximum(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "widest-menu-item":
        widest_menu_item(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 6 and sys.argv[1] == "marker":
        marker(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        raise SystemExit(__doc__)
