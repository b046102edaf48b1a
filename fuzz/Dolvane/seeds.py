#!/usr/bin/env python3
"""Seed corpus of fuzz_dolvane: small EMS recordings with event files from the test fixture
generator, each packed as the target reads its input (uint32 recording length, recording,
event file)."""
import json
import os
import struct
import subprocess
import sys
import tempfile

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'fixtures',
                       'ems_fixture.py')

MARKER = {'type': 'marker', 'text': 'Spike', 'time': [1, 2, 2020, 10, 0, 5, 250]}
CASES = [
    (['--channels', '2', '--seconds', '1', '--rate', '8'], [MARKER]),
    (['--channels', '3', '--seconds', '2', '--rate', '4', '--additional', '0'],
     [MARKER, {'type': 'impedance', 'values': [1, -1, 300]}, {'type': 'raw', 'code': 0x1010, 'length': 12}]),
    (['--channels', '1', '--seconds', '1', '--rate', '16', '--extra-bytes', '7', '--labels', 'EKG'],
     [{'type': 'raw', 'code': 0x100002, 'length': 8}, MARKER, {'type': 'impedance', 'values': [5]}]),
    (['--channels', '2', '--seconds', '1', '--rate', '4', '--start', '31,12,2019,25,0,0'], []),
    # Eight channels or more over 32 frames or more go through the vector copy.
    (['--channels', '19', '--seconds', '1', '--rate', '40'], [MARKER]),
]


def main(out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for i, (options, events) in enumerate(CASES):
            rec = os.path.join(tmp, 'S%04d.EMS' % i)
            subprocess.run([sys.executable, FIXTURE, rec, '--events', json.dumps(events)] + options, check=True)
            with open(rec, 'rb') as f:
                recording = f.read()
            with open(os.path.join(tmp, 'e%04d' % i), 'rb') as f:
                event_file = f.read()
            with open(os.path.join(out, 'seed%d' % i), 'wb') as f:
                f.write(struct.pack('<I', len(recording)) + recording + event_file)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
