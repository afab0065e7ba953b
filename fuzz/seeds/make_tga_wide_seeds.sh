#!/usr/bin/env bash
# Tessaly: writes Targa seeds with rows wide enough (over 200 pixels) and
# enough run-length data (over 450 bytes) for the whole-vector decoder to
# run: photo-like rows at 8, 24 and 32 bits, made by Pillow and ImageMagick,
# into fuzz/seeds/tga.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$here/tga"
/usr/bin/python3 -c "
import random
from PIL import Image
random.seed(7)
w, h = 300, 3
im = Image.new('RGB', (w, h))
im.putdata([((x >> 4) + random.randrange(4), (y * 9) + random.randrange(4), (x >> 3) + random.randrange(2))
            for y in range(h) for x in range(w)])
im.save('$here/tga/wide-photo-rle.tga', compression='tga_rle')
im.convert('L').save('$here/tga/wide-grey-rle.tga', compression='tga_rle')
im.save('photo.png')
"
convert photo.png -alpha set -channel A -fx "i/w" -compress RLE TGA:"$here/tga/wide-alpha-rle.tga"
