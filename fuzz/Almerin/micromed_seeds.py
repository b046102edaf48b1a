#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_almerin into the folder given: small Micromed recordings of
every header type made by the test fixture generator, with compact area tables."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, '..', '..', 'tests', 'fixtures', 'micromed_fixture.py')

if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.stderr.write('usage: micromed_seeds.py FOLDER\n')
        sys.exit(2)
    subprocess.run([sys.executable, FIXTURE, '--seeds', sys.argv[1]], check=True)
