#!/usr/bin/env python3
"""Note-level truth of an engraved piece from LilyPond's MIDI file.

Writes one line per note, tab-separated: part number, staff number, onset
and duration in quarter notes from the start of the piece, MIDI pitch. The
part is always 1 (a page job builds one part); the staff is the number of
the MIDI track among the tracks that hold notes, which is LilyPond's staff
order, top to bottom. Tied notes are already one note in LilyPond's MIDI.

    note_truth.py tests/fixtures/pages/satb-chorale.mid > satb-chorale.notes.tsv
"""
import struct
import sys
from fractions import Fraction


def read_var(data, i):
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, i


def track_notes(data):
    """(onset tick, duration ticks, pitch) of every note of a track chunk."""
    notes, sounding = [], {}
    i, tick, status = 0, 0, 0
    while i < len(data):
        delta, i = read_var(data, i)
        tick += delta
        b = data[i]
        if b & 0x80:
            status = b
            i += 1
        if status == 0xFF:
            i += 1
            length, i = read_var(data, i)
            i += length
            continue
        if status in (0xF0, 0xF7):
            length, i = read_var(data, i)
            i += length
            continue
        kind = status & 0xF0
        size = 1 if kind in (0xC0, 0xD0) else 2
        args = data[i:i + size]
        i += size
        if kind == 0x90 and args[1] > 0:
            sounding.setdefault((status & 0x0F, args[0]), []).append(tick)
        elif kind == 0x80 or (kind == 0x90 and args[1] == 0):
            starts = sounding.get((status & 0x0F, args[0]))
            if starts:
                start = starts.pop(0)
                notes.append((start, tick - start, args[0]))
    return notes


def midi_notes(path):
    with open(path, 'rb') as f:
        blob = f.read()
    if blob[:4] != b'MThd':
        raise ValueError(f'{path}: not a Standard MIDI File')
    _, _, division = struct.unpack('>HHH', blob[8:14])
    if division & 0x8000:
        raise ValueError(f'{path}: SMPTE time division')
    i, staff, rows = 8 + struct.unpack('>I', blob[4:8])[0], 0, []
    while i + 8 <= len(blob):
        kind, length = blob[i:i + 4], struct.unpack('>I', blob[i + 4:i + 8])[0]
        chunk = blob[i + 8:i + 8 + length]
        i += 8 + length
        if kind != b'MTrk':
            continue
        notes = track_notes(chunk)
        if not notes:
            continue
        staff += 1
        for onset, duration, pitch in notes:
            rows.append((1, staff, Fraction(onset, division), Fraction(duration, division), pitch))
    rows.sort(key=lambda r: (r[0], r[1], r[2], r[4]))
    return rows


def quarters(value):
    return f'{float(value):.6g}'


def write_tsv(rows, out):
    for part, staff, onset, duration, pitch in rows:
        out.write(f'{part}\t{staff}\t{quarters(onset)}\t{quarters(duration)}\t{pitch}\n')


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: note_truth.py PIECE.mid')
    write_tsv(midi_notes(sys.argv[1]), sys.stdout)
