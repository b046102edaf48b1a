#!/usr/bin/python3
"""Reads what mavrel-run wrote (JSON form) for the seizure-burden model over a recording, prints
its seizure detections with their begin and the probability and burdens around each, and saves
a PNG of the probability and the 10-minute burden over the whole recording.

    plot-seizure-burden.py --series OutputICU_TS.json --events NAME=Output.json [...]
                           --png OUT.png [--start yyyy-mm-ddThh:mm:ss] [--shade HH:MM:SS-HH:MM:SS [--shade-label TEXT]]

--series   the module's "Output_TS" (probability, 10-minute burden, hourly burden; a row per
           cycle, its delay in the configuration)
--events   a name and the module's binary "Output" (the detections as segment packets: a
           detection that goes on comes again with a later end)
--start    the recording's start (the times printed are the recording's clock); by default the
           start the series' file names
--shade    a stretch to shade in the picture, for example where a seizure was generated
"""
import argparse
import bisect
import datetime
import json
import re
import struct
import sys


def cycle_position(raw, at):
    cycle, offset, per_cycle = struct.unpack_from("<IdI", raw, at)
    return cycle + offset / max(per_cycle, 1)


def detections(packets, seconds_per_cycle):
    """The segments of every packet, by Id: begin and the last end seen, in seconds."""
    found = {}
    for text in packets:
        raw = bytes.fromhex(text)
        count = struct.unpack_from("<I", raw, 0)[0]
        at = 4
        for _ in range(count):
            begin = cycle_position(raw, at) * seconds_per_cycle
            end = cycle_position(raw, at + 16) * seconds_per_cycle
            at += 32
            fields = []
            # A pattern segment: after its two positions, 29 lists and texts, each its byte
            # count and its bytes.
            for _ in range(29):
                size = struct.unpack_from("<I", raw, at)[0]
                fields.append(raw[at + 4:at + 4 + size])
                at += 4 + size
            key = struct.unpack_from("<d", fields[0])[0] if len(fields[0]) >= 8 else begin
            if key in found:
                found[key]["end"] = end
            else:
                found[key] = {"begin": begin, "end": end}
    return sorted(found.values(), key=lambda e: e["begin"])


def series_of(path):
    """Times in seconds from the start and the rows (probability, 10-minute, hourly burden)."""
    doc = json.load(open(path))
    config = doc["config"]
    rate = re.search(r'<SamplesPerSecond num="(\d+)" den="(\d+)"', config)
    delay = re.search(r'<EffectiveDelay num="(-?\d+)" den="(\d+)"', config)
    rate = int(rate.group(1)) / int(rate.group(2))
    delay = int(delay.group(1)) / int(delay.group(2))
    times, rows = [], []
    for r, row in enumerate(doc["rows"]):
        if row[0] is None:
            continue
        times.append((r - delay) / rate)
        rows.append(row)
    return times, rows, 1.0 / rate


def clock(start, seconds):
    return (start + datetime.timedelta(seconds=seconds)).strftime("%H:%M:%S.%f")[:-5]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--series", required=True)
    ap.add_argument("--events", action="append", default=[])
    ap.add_argument("--start")
    ap.add_argument("--png", required=True)
    ap.add_argument("--shade")
    ap.add_argument("--shade-label", default="shaded")
    a = ap.parse_args(argv)
    start_text = a.start or json.load(open(a.series)).get("start")
    if not start_text:
        print("plot-seizure-burden: the series names no start time; give --start", file=sys.stderr)
        return 1
    start = datetime.datetime.strptime(start_text[:19], "%Y-%m-%dT%H:%M:%S")
    times, rows, seconds_per_cycle = series_of(a.series)
    if not rows:
        print("plot-seizure-burden: the series holds no value", file=sys.stderr)
        return 1

    def value_at(t):
        """The row at time t (the last one at or before it)."""
        k = max(0, bisect.bisect_right(times, t) - 1)
        return times[k], rows[k]

    first_detection = None
    for item in a.events:
        name, path = item.split("=", 1)
        found = detections(json.load(open(path))["packets"], seconds_per_cycle)
        if not found:
            print("%s: no seizure detection" % name)
        for e in found:
            print("%s: seizure detection from %s to %s (%.1f s)" % (
                name, clock(start, e["begin"]), clock(start, e["end"]), e["end"] - e["begin"]))
            if first_detection is None:
                first_detection = e
    if first_detection is not None:
        print("  time        probability  10-minute burden  hourly burden")
        t = first_detection["begin"] - 30.0
        # The series ends before the recording does (the model's delay).
        while t <= min(first_detection["end"] + 30.0, times[-1]):
            at, row = value_at(t)
            print("  %s  %11.3f  %15.1f %%  %11.1f %%" % (clock(start, at), row[0], 100 * row[1], 100 * row[2]))
            t += 10.0

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.dates as mdates
    import matplotlib.pyplot as plt
    moments = [start + datetime.timedelta(seconds=t) for t in times]
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(11, 6), sharex=True)
    top.plot(moments, [r[0] for r in rows], color="tab:red", linewidth=0.8)
    top.set_ylabel("seizure probability")
    top.set_ylim(-0.02, 1.02)
    bottom.plot(moments, [100 * r[1] for r in rows], color="tab:blue", linewidth=1.2)
    bottom.set_ylabel("10-minute burden (%)")
    bottom.set_ylim(bottom=0)
    if a.shade:
        day = start.date()
        begin, end = [datetime.datetime.combine(day, datetime.datetime.strptime(x, "%H:%M:%S").time())
                      for x in a.shade.split("-")]
        for ax in (top, bottom):
            ax.axvspan(begin, end, color="orange", alpha=0.3, label=a.shade_label)
    if first_detection is not None:
        for ax in (top, bottom):
            ax.axvline(start + datetime.timedelta(seconds=first_detection["begin"]), color="black", linestyle="--",
                       linewidth=0.8, label="detection begins")
    if a.shade or first_detection is not None:
        top.legend(loc="upper left")
    for ax in (top, bottom):
        ax.grid(alpha=0.3)
    bottom.xaxis.set_major_formatter(mdates.DateFormatter("%H:%M"))
    bottom.set_xlabel("time of the recording (%s)" % start.strftime("%Y-%m-%d"))
    top.set_title("Seizure probability and burden")
    fig.tight_layout()
    fig.savefig(a.png, dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
