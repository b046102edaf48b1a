#!/usr/bin/python3
"""Prints what the ICU trend plug-in stored for one work-up, read back with isql-fb: aEEG of the
left and right hemisphere (lower and upper envelope, µV), heart rate (beats per minute), seizure
probability and 10-minute burden at the given times of the recording's clock.

    print-icu-results.py DATABASE.FDB WORKUP-ID BEGIN TIME [TIME ...]

BEGIN and TIME are "YYYY-MM-DD hh:mm:ss". Every output of the plug-in's file gives two values per
second; value k of a stream lies k / 2 s after the processed begin (the plug-in drops the rows that
the output's delay spans). The value blobs are little-endian unsigned 16-bit units, column after
column: aEEG units of 1/50 µV with lower and upper envelope alternating, heart rate in whole beats,
seizure probability and burdens in units of 1/60000.
"""
import struct
import subprocess
import sys
from datetime import datetime


def chunks(database, table, column, workup):
    statement = ("SET HEADING OFF;\nSELECT timeIdx, CAST(%s AS VARCHAR(32000) CHARACTER SET OCTETS) FROM %s "
                 "WHERE sessionWorkUpID = %d ORDER BY timeIdx;\n" % (column, table, workup))
    out = subprocess.run(["isql-fb", "-q", "-user", "SYSDBA", database], input=statement.encode(),
                         capture_output=True, check=True).stdout.decode()
    rows = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 2:
            raw = bytes.fromhex(fields[1])
            rows.append((int(fields[0]), struct.unpack("<%dH" % (len(raw) // 2), raw)))
    return rows


def value_at(rows, columns, index_per_value, wanted, column):
    """The unit of `column` at value index `wanted` (time index / index_per_value), or None."""
    for time_index, values in rows:
        count = len(values) // columns
        first = time_index // index_per_value
        if first <= wanted < first + count // index_per_value:
            offset = (wanted - first) * index_per_value
            return values[column * count + offset: column * count + offset + index_per_value]
    return None


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    database, workup, begin = argv[0], int(argv[1]), datetime.strptime(argv[2], "%Y-%m-%d %H:%M:%S")
    aeeg = chunks(database, "aEEGResults", "result", workup)
    heart = chunks(database, "heartRateResults", "heartRateResult", workup)
    seizure = chunks(database, "seizureICUResults", "result", workup)
    for text in argv[3:]:
        k = int(round((datetime.strptime(text, "%Y-%m-%d %H:%M:%S") - begin).total_seconds() * 2))
        left = value_at(aeeg, 2, 2, k, 0)
        right = value_at(aeeg, 2, 2, k, 1)
        rate = value_at(heart, 1, 1, k, 0)
        probability = value_at(seizure, 3, 1, k, 0)
        burden = value_at(seizure, 3, 1, k, 1)
        parts = [text[11:]]
        parts.append("aEEG left %s, right %s µV" % tuple(
            "%.1f-%.1f" % (v[0] / 50.0, v[1] / 50.0) if v else "none" for v in (left, right)))
        parts.append("heart rate %s bpm" % (rate[0] if rate else "none"))
        parts.append("seizure probability %s" % ("%.3f" % (probability[0] / 60000.0) if probability else "none"))
        parts.append("10-minute burden %s" % ("%.1f %%" % (100.0 * burden[0] / 60000.0) if burden else "none"))
        print("  " + " | ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
