#!/usr/bin/python3
"""Two short training runs of the seizure network from one seed give identical weights, and a
run from another seed does not (so the check can tell)."""
import os
import subprocess
import sys
import tempfile

import torch

TRAIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "seizure_net", "train.py")


def train(folder, seed):
    """Starts a short training run in its own process."""
    return subprocess.Popen([sys.executable, TRAIN, folder, "--seed", str(seed), "--recordings", "2",
                             "--steps", "3", "--batch", "4", "--no-export"], stdout=subprocess.DEVNULL)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        runs = [(os.path.join(tmp, name), train(os.path.join(tmp, name), seed))
                for name, seed in (("a", 5), ("b", 5), ("c", 6))]
        for _folder, process in runs:
            if process.wait() != 0:
                print("a training run failed")
                return 1
        first, second, other = (torch.load(os.path.join(folder, "weights.pt")) for folder, _p in runs)
    differing = [k for k in first if not torch.equal(first[k], second[k])]
    if differing:
        print("weights differ between two runs from one seed: " + ", ".join(differing))
        return 1
    if all(torch.equal(first[k], other[k]) for k in first):
        print("a run from another seed gave the same weights")
        return 1
    print("identical weights from one seed (%d tensors)" % len(first))
    return 0


if __name__ == "__main__":
    sys.exit(main())
