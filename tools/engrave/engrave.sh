#!/usr/bin/env bash
# Engraves the test pages in tests/fixtures/pages from the pieces in
# tools/engrave/pieces, with their MIDI files and ground truth.
#
#   tools/engrave/engrave.sh                 all pieces
#   tools/engrave/engrave.sh satb-chorale    some pieces
#   tools/engrave/engrave.sh --check         check the committed pages (no LilyPond needed)
#   tools/engrave/engrave.sh --overlay tests/fixtures/pages/satb-chorale.300dpi.tif --out /tmp/o.png
#
# Needs lilypond, gs and ImageMagick's convert (Debian: lilypond, ghostscript,
# imagemagick) for engraving; only python3 for --check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

case "${1:-}" in
  --check) ;;
  *)
    for tool in lilypond gs /usr/bin/convert; do
      command -v "$tool" >/dev/null 2>&1 || { echo "engrave.sh: $tool is missing" >&2; exit 2; }
    done
    ;;
esac
exec python3 "$here/engrave.py" "$@"
