#!/usr/bin/python3
"""Times neo's Micromed reader on a whole file: header parsing, then every sample of every channel
read into physical float32 values, as a user of neo would read a recording. The file is read
once before timing, so it comes from the page cache like the reader's in the same run.

Run with Debian's own Python (/usr/bin/python3), where python3-neo and python3-numpy live.
Usage: micromed_neo_read.py FILE.TRC [REPEATS]
Prints one JSON line: {"samples": n, "seconds": mean seconds of one whole read}.
"""
import json
import sys
import time

from neo.rawio.micromedrawio import MicromedRawIO


def read_all(path):
    reader = MicromedRawIO(filename=path)
    reader.parse_header()
    frames = reader.get_signal_size(0, 0, 0)
    raw = reader.get_analogsignal_chunk(0, 0, 0, frames, 0)
    values = reader.rescale_signal_raw_to_float(raw, dtype="float32", stream_index=0)
    return values.size, float(values[-1, -1])


def main(path, repeats):
    read_all(path)
    total = 0.0
    samples = 0
    for _ in range(repeats):
        begin = time.perf_counter()
        samples, _last = read_all(path)
        total += time.perf_counter() - begin
    print(json.dumps({"samples": int(samples), "seconds": total / repeats}))
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 5))
