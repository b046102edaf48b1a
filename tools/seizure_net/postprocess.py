"""numpy transcription of the model runner's bookkeeping after each network run: probability
flags, short-time and hourly burdens, burden flags, seizure events and their promotion to status
epilepticus. Positions are unit numbers since the start (one unit = one cycle with a time unit of
0.5 s), as the runner places them with no input delay."""
import numpy as np

P_THRESHOLD, SHORT_THRESHOLD, HOURLY_THRESHOLD = 0.75, 0.9, 0.18
SHORT_UNITS, HOURLY_UNITS = 1200, 7200


class Bookkeeping:
    def __init__(self):
        self.flags = [False]          # index 0 is the runner's initial entry
        self.probs, self.short, self.hourly, self.burden_flags = [0.0], [0.0], [0.0], [False]
        self.cum = [0]                # running count of set flags up to each index
        self.events = []              # dicts: begin, end, id, type, open
        self.counter = 0

    def _count(self, lo, hi):
        """Set flags among the indices lo..hi."""
        return self.cum[hi] - (self.cum[lo - 1] if lo > 0 else 0)

    def run(self, probs):
        """Takes one run's N probabilities; returns the (short, hourly) burdens of its units."""
        m = len(self.flags)
        out_short, out_hourly = [], []
        for k, p in enumerate(probs):
            i = m + k
            flag = bool(p >= P_THRESHOLD)
            self.flags.append(flag)
            self.probs.append(float(p))
            self.cum.append(self.cum[-1] + flag)
            s = self._count(max(0, i - SHORT_UNITS + 1), i) / SHORT_UNITS
            h = self._count(max(0, i - HOURLY_UNITS + 1), i) / HOURLY_UNITS
            self.short.append(s)
            self.hourly.append(h)
            self.burden_flags.append(s >= SHORT_THRESHOLD or h >= HOURLY_THRESHOLD)
            out_short.append(s)
            out_hourly.append(h)
        self._detect(m, len(probs))
        self._status_epilepticus(m, len(probs))
        return np.array(out_short), np.array(out_hourly)

    def position(self, index):
        """Unit number (since the start) of history index."""
        return index - 1

    def _detect(self, m, n):
        for k in range(n):
            a = m + k
            if self.events and self.events[-1]["open"] and self.flags[a - 1] and not self.flags[a]:
                self.events[-1]["open"] = False
                self.events[-1]["end"] = self.position(a)
            if not self.flags[a - 1] and self.flags[a]:
                self.counter += 1
                self.events.append({"begin": self.position(a), "end": self.position(a), "id": self.counter,
                                    "type": 0, "open": True})
        if self.events and self.events[-1]["open"]:
            self.events[-1]["end"] = self.position(m + n - 1)

    def _status_epilepticus(self, m, n):
        first = self.position(m)
        candidates = [e for e in self.events if e["type"] == 0 and first - e["end"] < HOURLY_UNITS]
        for k in range(n):
            a = m + k
            if not self.burden_flags[a]:
                continue
            window = HOURLY_UNITS if self.hourly[a] >= HOURLY_THRESHOLD else SHORT_UNITS
            while candidates and self.position(a) - candidates[-1]["end"] < window:
                candidates.pop()["type"] = 1
