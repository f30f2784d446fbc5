#!/usr/bin/env python3
"""Writes resources/rcdata/73.hex, the built-in guitar chord library.

The packed form: u32 count, then per chord root, bass, the tonality,
extension and augmentation texts each with its NUL, grid, position and
(grid >> 4) u16 string entries (string 0 the lowest).

Diagrams come from open chord shapes and from the two movable shapes of
each chord kind (root on the sixth or the fifth string), the lower one
on the neck first.
"""
import os
import struct
import sys

X = None  # a muted string

# name -> (tonality, extension, augmentation, shape on the sixth string,
# shape on the fifth string); frets relative to the shape's root fret.
KINDS = [
    ("", "", "", [0, 2, 2, 1, 0, 0], [X, 0, 2, 2, 2, 0]),
    ("m", "", "", [0, 2, 2, 0, 0, 0], [X, 0, 2, 2, 1, 0]),
    ("", "7", "", [0, 2, 0, 1, 0, 0], [X, 0, 2, 0, 2, 0]),
    ("m", "7", "", [0, 2, 0, 0, 0, 0], [X, 0, 2, 0, 1, 0]),
    ("maj", "7", "", [0, X, 1, 1, 0, X], [X, 0, 2, 1, 2, 0]),
    ("", "6", "", [0, 2, 2, 1, 2, 0], [X, 0, 2, 2, 2, 2]),
    ("m", "6", "", [0, 2, 2, 0, 2, 0], [X, 0, 2, 2, 1, 2]),
    ("", "9", "", [0, 2, 0, 1, 0, 2], [X, 0, 2, 4, 2, 3]),
    ("dim", "", "", [0, 1, 2, 0, 2, 0], [X, 0, 1, 2, 1, X]),
    ("aug", "", "", [0, 3, 2, 1, 1, 0], [X, 0, 3, 2, 2, 1]),
    ("", "", "sus", [0, 2, 2, 2, 0, 0], [X, 0, 2, 2, 3, 0]),
    ("", "7", "sus", [0, 2, 0, 2, 0, 0], [X, 0, 2, 0, 3, 0]),
    ("", "", "(add9)", [0, 2, 4, 1, 0, 0], [X, 0, 2, 4, 2, 0]),
    ("m", "7", "(b5)", [0, 1, 2, 0, 3, 0], [X, 0, 1, 0, 1, 3]),
]

# Open shapes: (letter, tonality, extension, frets low to high).
OPEN = [
    ("C", "", "", [X, 3, 2, 0, 1, 0]), ("D", "", "", [X, X, 0, 2, 3, 2]),
    ("E", "", "", [0, 2, 2, 1, 0, 0]), ("G", "", "", [3, 2, 0, 0, 0, 3]),
    ("A", "", "", [X, 0, 2, 2, 2, 0]), ("D", "m", "", [X, X, 0, 2, 3, 1]),
    ("E", "m", "", [0, 2, 2, 0, 0, 0]), ("A", "m", "", [X, 0, 2, 2, 1, 0]),
    ("C", "", "7", [X, 3, 2, 3, 1, 0]), ("D", "", "7", [X, X, 0, 2, 1, 2]),
    ("E", "", "7", [0, 2, 0, 1, 0, 0]), ("G", "", "7", [3, 2, 0, 0, 0, 1]),
    ("A", "", "7", [X, 0, 2, 0, 2, 0]), ("B", "", "7", [X, 2, 1, 2, 0, 2]),
    ("D", "m", "7", [X, X, 0, 2, 1, 1]), ("E", "m", "7", [0, 2, 0, 0, 0, 0]),
    ("A", "m", "7", [X, 0, 2, 0, 1, 0]), ("C", "maj", "7", [X, 3, 2, 0, 0, 0]),
    ("D", "maj", "7", [X, X, 0, 2, 2, 2]), ("F", "maj", "7", [X, X, 3, 2, 1, 0]),
]

LETTERS = " CDEFGAB"
PITCH = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
# Roots: naturals, sharps, flats (code, pitch class).
ROOTS = [(LETTERS.index(l), PITCH[l]) for l in "CDEFGAB"]
ROOTS += [(LETTERS.index(l) | 0x40, (PITCH[l] + 1) % 12) for l in "CDFGA"]
ROOTS += [(LETTERS.index(l) | 0x80, (PITCH[l] + 11) % 12) for l in "DEGAB"]


def diagram(frets, barre_fret=None):
    played = [f for f in frets if f is not None and f > 0]
    if not played or max(played) <= 4:
        position = 1
    else:
        position = min(played)
    span = max(played) - position + 1 if played else 1
    spaces = 4 if span <= 4 else 5
    entries = []
    for f in frets:
        if f is None:
            entries.append(0x20)
        elif f == 0:
            entries.append(0x10)
        else:
            entries.append(0x10 | (f - position + 1))
    if barre_fret:
        covered = [i for i, f in enumerate(frets) if f == barre_fret]
        if len(covered) >= 2:
            start, end = covered[0], covered[-1]
            row = barre_fret - position + 1
            # The arc covers the other strings at the barre's fret.
            for i in covered[1:]:
                entries[i] = 0
            entries[start] = 0x10 | row | 0x80 | (row << 8) | (end << 12)
    return 0x60 | (spaces + 1), position, entries


def chord(root, tonality, extension, augmentation, grid, position, entries):
    out = bytes([root, 0])
    for text in (tonality, extension, augmentation):
        out += text.encode("ascii") + b"\0"
    out += bytes([grid, position])
    for e in entries:
        out += struct.pack("<H", e)
    return out


def main():
    chords = []
    for letter, tonality, extension, frets in OPEN:
        grid, position, entries = diagram(frets)
        chords.append(chord(LETTERS.index(letter), tonality, extension, "", grid, position, entries))
    for code, pitch in ROOTS:
        for tonality, extension, augmentation, e_shape, a_shape in KINDS:
            shapes = []
            for shape, open_pitch in ((e_shape, 4), (a_shape, 9)):
                base = (pitch - open_pitch) % 12
                if base == 0:
                    base = 12 if shape is a_shape and (pitch - 4) % 12 == 0 else 0
                frets = [None if f is None else f + base for f in shape]
                if max(f for f in frets if f is not None) > 15:
                    continue
                shapes.append((base, frets))
            base, frets = min(shapes, key=lambda s: s[0])
            grid, position, entries = diagram(frets, base if base > 0 else None)
            chords.append(chord(code, tonality, extension, augmentation, grid, position, entries))
    blob = struct.pack("<I", len(chords)) + b"".join(chords)
    target = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "rcdata", "73.hex")
    with open(sys.argv[1] if len(sys.argv) > 1 else target, "w") as f:
        f.write("# The built-in guitar chord library (tools/chords/make_builtin_chords.py): %d chords\n" % len(chords))
        for i in range(0, len(blob), 24):
            f.write(" ".join("%02x" % b for b in blob[i:i + 24]) + "\n")
    print(len(chords), "chords")


if __name__ == "__main__":
    main()
