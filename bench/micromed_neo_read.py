#!/usr/bin/python3
"""Times neo's Micromed reader on a whole file: header parsing, then every sample of every channel
read into physical float32 values in blocks of BLOCK frames (the whole file when BLOCK is 0), as
a user of neo would read a recording. The file is read once before timing, so it comes from the
page cache like the reader's in the same run.

Run with Debian's own Python (/usr/bin/python3), where python3-neo and python3-numpy live.
Usage: micromed_neo_read.py FILE.TRC [REPEATS [BLOCK]]
Prints one JSON line: {"samples": n, "seconds": mean, "min": .., "median": .., "max": ..}.
"""
import json
import sys
import time

from neo.rawio.micromedrawio import MicromedRawIO


def read_all(path, block):
    reader = MicromedRawIO(filename=path)
    reader.parse_header()
    frames = reader.get_signal_size(0, 0, 0)
    step = frames if block <= 0 else block
    samples = 0
    last = 0.0
    for start in range(0, frames, step):
        raw = reader.get_analogsignal_chunk(0, 0, start, min(frames, start + step), 0)
        values = reader.rescale_signal_raw_to_float(raw, dtype="float32", stream_index=0)
        samples += values.size
        last = float(values[-1, -1])
    return samples, last


def main(path, repeats, block):
    read_all(path, block)
    seconds = []
    samples = 0
    for _ in range(repeats):
        begin = time.perf_counter()
        samples, _last = read_all(path, block)
        seconds.append(time.perf_counter() - begin)
    seconds.sort()
    n = len(seconds)
    median = seconds[n // 2] if n % 2 else (seconds[n // 2 - 1] + seconds[n // 2]) / 2
    print(json.dumps({"samples": int(samples), "seconds": sum(seconds) / n, "min": seconds[0],
                      "median": median, "max": seconds[-1]}))
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3, 4):
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) >= 3 else 5,
                  int(sys.argv[3]) if len(sys.argv) == 4 else 0))
