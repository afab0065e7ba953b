#!/usr/bin/env bash
# Tessaly: writes the JPEG 2000 seed corpus (both forms; grey 8 and 12 bit,
# RGB, tiles, resolutions, 4:2:0, 1-bit, lossy; made by opj_compress) into
# fuzz/seeds/jp2. Images are tiny so that mutations stay fast.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/jp2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$out"
convert -size 17x11 gradient:yellow-navy -depth 8 rich.ppm
ppmtopgm rich.ppm > grey.pgm
pamdepth 4095 grey.pgm > grey12.pgm
q() { opj_compress "$@" > /dev/null 2>&1; }
q -i grey.pgm -o "$out/grey.j2k" -n 2
q -i grey12.pgm -o "$out/grey12.jp2" -n 2
q -i rich.ppm -o "$out/rgb.jp2" -n 3
q -i rich.ppm -o "$out/rgb-tiles.j2k" -t 8,8 -n 2
q -i rich.ppm -o "$out/rgb-lossy-rlcp.jp2" -r 20 -p RLCP -I -n 2
head -c $((16 * 10 + 8 * 5 * 2)) /dev/urandom > yuv.raw
q -i yuv.raw -o "$out/yuv420.j2k" -F 16,10,3,8,u@1x1:2x2:2x2 -mct 0 -n 2
head -c $((16 * 4)) /dev/zero > bits.raw
q -i bits.raw -o "$out/bits.j2k" -F 16,4,1,1,u -n 2
