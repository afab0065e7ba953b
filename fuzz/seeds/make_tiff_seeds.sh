#!/usr/bin/env bash
# Tessaly: writes the TIFF seed corpus (small files in every layout and
# compression, made by libtiff's tools, ImageMagick and Pillow) into fuzz/seeds/tiff.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/tiff
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$out"
convert -size 9x7 gradient:yellow-navy -depth 8 -compress none rgb.tif
convert rgb.tif -colorspace gray grey.tif
convert rgb.tif -depth 1 -type bilevel -threshold 50% bw.tif
for c in none lzw lzw:2 packbits zip:2; do tiffcp -c "$c" -r 3 rgb.tif "$out/rgb-${c/:/-}.tif"; done
tiffcp -c jpeg rgb.tif "$out/rgb-jpeg.tif"
tiffcp -c lzw:2 -t -w 16 -l 16 rgb.tif "$out/tiles.tif"
tiffcp -c packbits -p separate rgb.tif "$out/planar.tif"
tiffcp -B -c lzw grey.tif "$out/grey-be.tif"
for c in g3 g3:2d g4; do tiffcp -c "$c" bw.tif "$out/bw-${c/:/-}.tif"; done
tiffcp -c none rgb.tif grey.tif bw.tif "$out/multipage.tif"
convert rgb.tif -depth 16 "$out/rgb16.tif"
convert rgb.tif -depth 12 -compress lzw "$out/rgb12.tif"
convert rgb.tif -colorspace gray -depth 10 "$out/grey10.tif"
convert rgb.tif -colors 5 -type palette -depth 4 "$out/palette4.tif"
convert rgb.tif -colorspace cmyk "$out/cmyk.tif"
convert rgb.tif -alpha set -channel A -fx i/w "$out/rgba.tif"
/usr/bin/python3 -c "
from PIL import Image
im = Image.open('rgb.tif')
im.convert('L').convert('I;16').save('$out/grey16.tif')
im.convert('P').save('$out/palette8.tif', compression='tiff_adobe_deflate')
im.convert('LAB').save('$out/lab.tif')
im.convert('YCbCr').save('$out/ycbcr.tif')
"
