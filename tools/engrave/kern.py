#!/usr/bin/env python3
"""Note truth of a **kern piece, read from its own text.

Every spine is a staff, the last spine the top staff (kern lists staves from
the bottom up). A note's onset and duration are in quarter notes; tied notes
are one note; grace notes are left out. Chords are notes separated by spaces
in one cell; a token's duration is its number (4 a quarter, 8 an eighth, 12 a
triplet eighth) with its dots.

    kern.py PIECE.krn      # the notes, as the engraved pages' .notes.tsv
"""

import re
import sys
from fractions import Fraction

from note_truth import write_tsv

STEPS = {'c': 0, 'd': 2, 'e': 4, 'f': 5, 'g': 7, 'a': 9, 'b': 11}


def duration(token):
    m = re.search(r'(\d+)(\.*)', token)
    if not m:
        raise ValueError(f'no duration in {token!r}')
    value = add = Fraction(4, int(m.group(1)))
    for _ in m.group(2):
        add /= 2
        value += add
    return value


def pitch(token):
    """MIDI pitch: c is middle C, cc an octave above, C and CC below."""
    m = re.search(r'([a-gA-G])\1*', token)
    if not m:
        raise ValueError(f'no pitch in {token!r}')
    letters = m.group(0)
    up = letters[0].islower()
    octave = 4 + len(letters) - 1 if up else 3 - (len(letters) - 1)
    return 12 * (octave + 1) + STEPS[letters[0].lower()] + token.count('#') - token.count('-')


def notes(text):
    """(part, staff, onset, duration, pitch) rows in onset order."""
    lines = [line for line in text.splitlines() if line]
    staves = len(lines[0].split('\t'))
    staff = [staves - k for k in range(staves)]  # of each column
    time = [Fraction(0)] * staves
    held = {}
    out = []
    for line in lines[1:]:
        cells = line.split('\t')
        if line.startswith('*'):
            # Voices split off a spine (*^) and join again (*v).
            if '*^' in cells or '*v' in cells:
                new_staff, new_time, k = [], [], 0
                while k < len(cells):
                    if cells[k] == '*^':
                        new_staff += [staff[k]] * 2
                        new_time += [time[k]] * 2
                        k += 1
                    elif cells[k] == '*v':
                        j = k
                        while j < len(cells) and cells[j] == '*v':
                            j += 1
                        new_staff.append(staff[k])
                        new_time.append(max(time[k:j]))
                        k = j
                    else:
                        new_staff.append(staff[k])
                        new_time.append(time[k])
                        k += 1
                staff, time = new_staff, new_time
            continue
        if line.startswith(('!', '=')):
            continue
        for k, cell in enumerate(cells):
            if cell == '.':
                continue
            step = None
            for token in cell.split(' '):
                if 'q' in token:
                    continue
                d = duration(token)
                step = d
                if 'r' in token:
                    continue
                p = pitch(token)
                if ']' in token or '_' in token:
                    note = held.get((staff[k], p))
                    if note:
                        note[3] += d
                    if ']' in token:
                        held.pop((staff[k], p), None)
                    continue
                note = [1, staff[k], time[k], d, p]
                out.append(note)
                if '[' in token:
                    held[(staff[k], p)] = note
            if step is not None:
                time[k] += step
    return sorted(tuple(n) for n in out)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: kern.py PIECE.krn')
    with open(sys.argv[1]) as f:
        write_tsv(notes(f.read()), sys.stdout)
