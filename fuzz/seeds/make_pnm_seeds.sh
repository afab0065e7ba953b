#!/usr/bin/env bash
# Tessaly: writes the portable-map seed corpus (every magic, 8- and 16-bit
# samples, other maxima, comments, made by netpbm and ImageMagick) into
# fuzz/seeds/pnm.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/pnm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$out"
convert -size 9x5 gradient:yellow-navy -depth 8 rich.ppm
cp rich.ppm "$out/p6.ppm"
pnmtoplainpnm rich.ppm > "$out/p3.ppm"
ppmtopgm rich.ppm > grey.pgm
cp grey.pgm "$out/p5.pgm"
pnmtoplainpnm grey.pgm > "$out/p2.pgm"
pgmtopbm -threshold grey.pgm > "$out/p4.pbm"
pnmtoplainpnm "$out/p4.pbm" > "$out/p1.pbm"
pamdepth 65535 rich.ppm > "$out/p6-16bit.ppm"
pamdepth 65535 grey.pgm > "$out/p5-16bit.pgm"
pamdepth 1000 rich.ppm > "$out/p6-max1000.ppm"
pamdepth 15 grey.pgm > "$out/p5-max15.pgm"
printf 'P3 # after the magic\n# a line\n2 1 255\n1 2 3 # in the raster\n4 5 6\n' > "$out/comments.ppm"
