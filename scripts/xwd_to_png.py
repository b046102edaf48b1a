#!/usr/bin/env python3
"""Turns an X window dump (xwd, 24/32-bit TrueColor, as Xvfb's root window gives it) into a PNG.
Plain Python (zlib and struct only), so the run script needs no image package.
Usage: xwd_to_png.py IN.xwd OUT.png"""
import os
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    header_size, = struct.unpack(">I", data[:4])
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, depth, width, height, xoffset, byte_order, bitmap_unit,
     bitmap_bit_order, bitmap_pad, bits_per_pixel, bytes_per_line, visual_class, red_mask,
     green_mask, blue_mask, bits_per_rgb, colormap_entries, ncolors, window_width, window_height,
     window_x, window_y, window_bdrwidth) = fields
    if bits_per_pixel not in (24, 32):
        raise SystemExit("xwd_to_png: only 24- and 32-bit dumps are read, this one has %d" % bits_per_pixel)
    offset = header_size + ncolors * 12
    pixels = data[offset:]
    step = bits_per_pixel // 8
    # A dump cut short (its writer stopped, the disk full) would read as black rows.
    if width * step > bytes_per_line or len(pixels) < height * bytes_per_line:
        raise SystemExit("xwd_to_png: %s holds %d of the %d bytes of its %dx%d pixels"
                         % (path, len(pixels), height * bytes_per_line, width, height))

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    shifts = [(red_mask, shift(red_mask)), (green_mask, shift(green_mask)), (blue_mask, shift(blue_mask))]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        out = bytearray(width * 3)
        for x in range(width):
            chunk = line[x * step:(x + 1) * step]
            value = int.from_bytes(chunk, "little" if byte_order == 0 else "big")
            for c, (mask, s) in enumerate(shifts):
                out[x * 3 + c] = (value & mask) >> s
        rows.append(bytes(out))
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    # Closed here, so that a last write the disk refuses fails the conversion. What was written of
    # a picture that failed goes again: the screenshot folder would keep a broken picture under
    # the name of one the run says it could not take. (Only a plain file is removed, never a
    # device the picture was sent to.)
    try:
        with open(path, "wb") as f:
            f.write(png)
    except OSError as e:
        if os.path.isfile(path):
            os.remove(path)
        raise SystemExit("xwd_to_png: %s could not be written: %s" % (path, e.strerror or e))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    w, h, r = read_xwd(sys.argv[1])
    write_png(sys.argv[2], w, h, r)
