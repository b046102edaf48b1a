#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_elvarn into the folder given: small BSF recordings made by the
test fixture generator, plain and as ZIP archives, with and without stored reliability, with
missing cycles, junk records, older header versions and a file cut inside its records."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, '..', '..', 'tests', 'fixtures', 'bsf_fixture.py')
SMALL = ['--channels', '2', '--samples-per-record', '4', '--cycles', '6']
SEEDS = {
    'plain': SMALL,
    'no_reliab': SMALL + ['--reliability', 'none'],
    'skipped': SMALL + ['--skip-cycles', '2,3', '--labels', 'Fp1,Fp2', '--types', '1,3'],
    'negative_cycles': SMALL + ['--first-cycle', '-2', '--second-per-cycle', '1/4'],
    'junk': SMALL + ['--junk-before', '2', '--pad', '3'],
    'version101': SMALL + ['--version', '101'],
    'version100': SMALL + ['--version', '100'],
    'truncated': SMALL + ['--truncate', '300'],
    'rate': ['--channels', '3', '--samples-per-record', '5', '--cycles', '3', '--samples-per-cycle', '10',
             '--second-per-cycle', '3/7'],
    'zip_stored': SMALL + ['--zip', 'stored'],
    'zip_deflated': SMALL + ['--zip', 'deflated', '--skip-cycles', '4', '--extra-entry'],
}


def main(out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        batch = os.path.join(folder, 'batch')
        with open(batch, 'w', encoding='utf-8') as f:
            for name, options in SEEDS.items():
                f.write('\t'.join([os.path.join(out, name)] + options) + '\n')
        subprocess.run([sys.executable, FIXTURE, '--batch', batch], check=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
