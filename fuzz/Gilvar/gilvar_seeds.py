#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_gilvar into the folder given: small recordings made by the test
fixture generator, each packed as entry file and data-folder files separated by b'\\0@@\\0'."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, '..', '..', 'tests', 'fixtures', 'zadoza_fixture.py')
PARTS = ['recording.alp', 'data/rawhead', 'data/cal_res', 'data/marker', 'data/s_info', 'data/r_info',
         'data/rawdata']
SEEDS = {
    'bits16': ['--bits', '16', '--channels', '3', '--frames', '20'],
    'bits12': ['--bits', '12', '--channels', '3', '--frames', '21'],
    'bits32_tweeg': ['--bits', '32', '--amplifier', 'tweeg', '--channels', '2', '--frames', '9',
                     '--calibrate', 'E1=0.5:2', '--calibrate', 'E2/S2=2:-1'],
    'bad_start': ['--channels', '2', '--frames', '4', '--rec', '02.30.2021', '10:00:00.000'],
    'no_subject': ['--channels', '1', '--frames', '3', '--no-subject', '--no-recording', '--rate', '256.5'],
    # Eight channels or more go through the vector conversion.
    'wide16': ['--bits', '16', '--channels', '19', '--frames', '40'],
    'wide32': ['--bits', '32', '--channels', '17', '--frames', '40'],
    'wide12': ['--bits', '12', '--channels', '16', '--frames', '41'],
}


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, options in SEEDS.items():
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, FIXTURE, folder] + options, check=True)
            pieces = []
            for part in PARTS:
                path = os.path.join(folder, part)
                if not os.path.exists(path):
                    pieces.append(b'')  # an empty file in the seed
                    continue
                with open(path, 'rb') as f:
                    pieces.append(f.read())
            with open(os.path.join(out, name), 'wb') as f:
                f.write(b'\0@@\0'.join(pieces))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
