#!/usr/bin/env python3
"""Pages of the kern pieces from a second engraver, in several music fonts.

The pieces in kern/ are engraved with Verovio (tools/engrave/verovio, an npm
package) into SVG, rendered with rsvg-convert at each resolution, thresholded
and stored as one-bit G4 TIFF in tests/fixtures/other-pages, one image per
font and resolution, beside the piece's note truth read from the kern text.
CI never runs this: the outputs are committed.

    kern_pages.py                  # every piece
    kern_pages.py little-waltz     # one piece
    kern_pages.py --check          # the committed files are all there
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kern  # noqa: E402

KERN_DIR = os.path.join(HERE, 'kern')
VEROVIO_DIR = os.path.join(HERE, 'verovio')
OUT_DIR = os.path.normpath(os.path.join(HERE, '..', '..', 'tests', 'fixtures', 'other-pages'))
CONVERT = '/usr/bin/convert'

# Fonts and resolutions per piece. Leipzig is the engraver's own font; Bravura,
# Leland and Gootville are the fonts of other engravers.
PIECES = {
    # Melody over bass notes and chords, a triplet, a tie, an accidental.
    'little-waltz': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
    # A lone treble staff: sixteenths, dotted rhythms, triplets, rests, ties
    # across the beat, high ledger notes.
    'violin-sonatina': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
    # Two voices on each staff of a piano system, with a rest in each voice.
    'four-part-chorale': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
    # A song: a voice with lyrics over a piano, flagged eighths and dotted
    # rhythms in the voice, rests in the voice, beamed chords in the piano.
    'evening-song': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
    # 6/8 on a piano system: dotted quarters, beamed groups of three eighths,
    # sixteenths, ties over the barline.
    'pastorale': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
    # Unbeamed eighths, sixteenths and thirty-seconds on every line and
    # space of a piano system, stems both ways, dotted and beside beams.
    'flag-runs': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
    # Whole notes and whole-note chords on a piano system: octaves, a second
    # inside a chord, heads on ledger lines above and below.
    'whole-notes': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
    # Naturals and sharps before beamed notes with falling stems, the sign
    # close against the stem; seconds on falling stems with their signs.
    'signs-by-stems': {'fonts': ['Leipzig', 'Bravura', 'Leland', 'Gootville'], 'dpi': [300, 400]},
}

LETTER_MM = (215.9, 279.4)


def image_names(piece):
    opts = PIECES[piece]
    return [f'{piece}.{font.lower()}.{dpi}dpi.tif' for font in opts['fonts'] for dpi in opts['dpi']]


def run(cmd, cwd=None):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f'{" ".join(cmd)} failed:\n{r.stdout}{r.stderr}')
    return r.stdout


def ensure_engraver():
    if not os.path.isdir(os.path.join(VEROVIO_DIR, 'node_modules', 'verovio')):
        run(['npm', 'ci', '--no-audit', '--no-fund'], cwd=VEROVIO_DIR)
    for tool in ('node', 'rsvg-convert', CONVERT):
        if not shutil.which(tool):
            sys.exit(f'{tool} is missing (Debian packages nodejs, librsvg2-bin, imagemagick)')


def engrave(piece):
    source = os.path.join(KERN_DIR, piece + '.krn')
    with open(source) as f:
        rows = kern.notes(f.read())
    with open(os.path.join(OUT_DIR, piece + '.notes.tsv'), 'w') as f:
        kern.write_tsv(rows, f)
    opts = PIECES[piece]
    with tempfile.TemporaryDirectory() as work:
        for font in opts['fonts']:
            base = os.path.join(work, font)
            pages = int(run(['node', os.path.join(VEROVIO_DIR, 'render.mjs'), source, font, base]).split()[-1])
            for dpi in opts['dpi']:
                w, h = (round(mm / 25.4 * dpi) for mm in LETTER_MM)
                pngs = []
                for p in range(1, pages + 1):
                    png = f'{base}-{p}.{dpi}.png'
                    run(['rsvg-convert', '-w', str(w), '-h', str(h), '-b', 'white', f'{base}-{p}.svg', '-o', png])
                    pngs.append(png)
                out = os.path.join(OUT_DIR, f'{piece}.{font.lower()}.{dpi}dpi.tif')
                run([CONVERT, *pngs, '-threshold', '50%', '-monochrome', '-density', str(dpi), '-units',
                     'PixelsPerInch', '-compress', 'Group4', '-define', 'tiff:timestamp=false', out])
                print(f'  {os.path.basename(out)}')


def check():
    missing = []
    for piece in PIECES:
        for name in [piece + '.notes.tsv'] + image_names(piece):
            if not os.path.isfile(os.path.join(OUT_DIR, name)):
                missing.append(name)
        if not os.path.isfile(os.path.join(KERN_DIR, piece + '.krn')):
            missing.append(f'kern/{piece}.krn')
    for name in missing:
        print(f'missing: {name}')
    return 1 if missing else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('pieces', nargs='*')
    ap.add_argument('--check', action='store_true')
    args = ap.parse_args()
    if args.check:
        return check()
    names = args.pieces or list(PIECES)
    for name in names:
        if name not in PIECES:
            sys.exit(f'{name}: not in PIECES')
    ensure_engraver()
    os.makedirs(OUT_DIR, exist_ok=True)
    for name in names:
        print(name)
        engrave(name)
    return 0


if __name__ == '__main__':
    sys.exit(main())
