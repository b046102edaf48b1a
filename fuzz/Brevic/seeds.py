#!/usr/bin/env python3
"""Seed corpus of fuzz_brevic: small Hulvo recordings from the test fixture generator, each
packed as the target reads its input (uint16 marker length, marker file, EEG file)."""
import os
import struct
import subprocess
import sys
import tempfile

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'fixtures',
                       'hulvo_fixture.py')

CASES = [
    ['--parts', '16@0'],
    ['--channels', '2', '--format', 'float32', '--parts', '8@0,8@2', '--marker-style', 'bars'],
    ['--channels', '3', '--parts', '4@0,4@1.5,4@3', '--time-style', 'underscore', '--stars',
     '--types', 'EEG,ECG,ekg', '--units', 'uV,mV,MV'],
    ['--channels', '1', '--parts', '10@0,5@0', '--rate', '256.5', '--text-part', 'PatInfo\\r\\nName=A'],
    ['--channels', '2', '--label-length-byte', '120', '--parts', '4@0', '--keep-frames', '2',
     '--extra-bytes', '3'],
    # Eight channels or more over sixteen frames or more go through the vector conversion.
    ['--channels', '19', '--parts', '40@0'],
    ['--channels', '16', '--format', 'float32', '--parts', '20@0,30@1'],
]


def main(out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for i, options in enumerate(CASES):
            eeg = os.path.join(tmp, 'rec%d.EEG' % i)
            subprocess.run([sys.executable, FIXTURE, eeg] + options, check=True)
            with open(eeg, 'rb') as f:
                eeg_bytes = f.read()
            with open(eeg[:-3] + 'EE-', 'rb') as f:
                marker = f.read()
            with open(os.path.join(out, 'seed%d' % i), 'wb') as f:
                f.write(struct.pack('<H', len(marker)) + marker + eeg_bytes)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
