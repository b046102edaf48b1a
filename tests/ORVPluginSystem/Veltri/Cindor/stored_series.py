#!/usr/bin/python3
"""Compares the aEEG or heart-rate chunks the trend plug-in stored with the pipeline runner's own
output of the same recording (mavrel-run --format json), to the resolution of storage.

    stored_series.py --kind aeeg|hr --reference OUTPUT.json --cycle NUM/DEN
                     (--firebird FILE | --mariadb HOST:PORT:USER:PASSWORD:DATABASE)

The chunks are read with the engine's own client (isql-fb or mariadb) and decoded here with
struct: little-endian unsigned 16-bit values, column after column. The runner's rows that the
output's delay spans ((delay / rate) / cycle, exactly, truncated) are dropped first, as the plug-in
drops them. A stored aEEG value is the µV value x 50 rounded half up, a heart rate the value
truncated, both held to 0..65535. Prints one line with the counts; exit code 0 when every stored
value equals its reference, at least one chunk was stored, and no stored row lacks a reference.
"""
import argparse
import json
import math
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction


def stored_chunks(args, table, column):
    if args.firebird:
        statement = ("SET HEADING OFF;\nSELECT timeIdx, CAST(%s AS VARCHAR(8000) CHARACTER SET OCTETS) FROM %s "
                     "ORDER BY timeIdx;\n" % (column, table))
        out = subprocess.run(["isql-fb", "-q", "-user", "SYSDBA", args.firebird], input=statement.encode(),
                             capture_output=True, check=True).stdout.decode()
    else:
        host, port, user, password, database = args.mariadb.split(":", 4)
        out = subprocess.run(["mariadb", "--protocol=TCP", "-h", host, "-P", port, "-u", user,
                              "--password=" + password, "--batch", "--skip-column-names", "-e",
                              "SELECT timeIdx, HEX(%s) FROM %s ORDER BY timeIdx" % (column, table), database],
                             capture_output=True, check=True).stdout.decode()
    chunks = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) != 2:
            continue
        raw = bytes.fromhex(fields[1])
        chunks.append((int(fields[0]), struct.unpack("<%dH" % (len(raw) // 2), raw)))
    return chunks


def stored_value(value, aeeg):
    if value is None or math.isnan(value):
        return 0
    v = math.floor(value * 50 + 0.5) if aeeg else math.trunc(value)
    return min(max(v, 0), 65535)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kind", choices=["aeeg", "hr"], required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--cycle", required=True)
    ap.add_argument("--firebird")
    ap.add_argument("--mariadb")
    a = ap.parse_args()
    reference = json.load(open(a.reference))
    config = ET.fromstring(reference["config"])

    def fraction(name, default):
        for e in config.iter(name):
            if "num" in e.attrib and "den" in e.attrib:
                default = Fraction(int(e.get("num")), int(e.get("den")))
        return default

    rate = fraction("SamplesPerSecond", Fraction(2))
    delay = fraction("EffectiveDelay", Fraction(0))
    skip = max(0, math.trunc((delay / rate) / Fraction(a.cycle)))
    rows = reference["rows"][skip:]
    aeeg = a.kind == "aeeg"
    table, column = ("aEEGResults", "result") if aeeg else ("heartRateResults", "heartRateResult")
    chunks = stored_chunks(a, table, column)
    # aEEG: one column per channel, rows alternating minimum and maximum envelope, two time-index
    # steps per output sample; heart rate: one column, one step per sample.
    columns = len(rows[0]) // 2 if aeeg and rows else 1
    compared = mismatches = unreferenced = absent = 0
    first = []
    for time_index, values in chunks:
        count = len(values) // columns
        for c in range(columns):
            for r in range(count):
                stored = values[c * count + r]
                sample = (time_index + r) // 2 if aeeg else time_index + r
                if sample >= len(rows):
                    unreferenced += 1
                    continue
                ref = rows[sample][2 * c + (r % 2)] if aeeg else rows[sample][0]
                if ref is None:
                    absent += 1  # the runner marks the value unreliable; the plug-in stores it as computed
                    continue
                compared += 1
                if stored != stored_value(ref, aeeg):
                    mismatches += 1
                    if len(first) < 5:
                        first.append("sample %d column %d: stored %d, reference %r" % (sample, c, stored, ref))
    print("chunks=%d compared=%d mismatches=%d unreliable=%d unreferenced=%d skip=%d reference_rows=%d"
          % (len(chunks), compared, mismatches, absent, unreferenced, skip, len(rows)))
    for line in first:
        print(line)
    return 0 if chunks and compared and not mismatches and not unreferenced else 1


if __name__ == "__main__":
    sys.exit(main())
