#!/usr/bin/env bash
# Tessaly: writes the PNG seed corpus (tiny files of every colour type and
# depth, palettes with and without transparency, interlaced) into fuzz/seeds/png.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/png
mkdir -p "$out"
/usr/bin/python3 - "$out" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
im = Image.new('RGBA', (7, 5))
im.putdata([(x * 36, y * 60, (x * y * 9) % 256, 255 if (x + y) % 3 else x * 40) for y in range(5) for x in range(7)])
im.save(out + '/rgba8.png')
im.convert('RGB').save(out + '/rgb8.png')
im.convert('LA').save(out + '/la8.png')
im.convert('L').save(out + '/l8.png')
im.convert('1').save(out + '/grey1.png')
p = im.convert('RGB').quantize(4)
p.save(out + '/pal2.png', bits=2)
p.save(out + '/pal2-trns.png', bits=2, transparency=bytes([0, 128]))
im.convert('RGB').quantize(16).save(out + '/pal4.png', bits=4)
im.convert('RGB').quantize(30).save(out + '/pal8-trns.png', transparency=bytes(range(0, 250, 25)))
two = Image.new('P', (7, 5))
two.putpalette([200, 30, 40, 10, 60, 220])
two.putdata([(x + y) % 2 for y in range(5) for x in range(7)])
two.save(out + '/pal1-colours.png', bits=1)
PY
convert "$out/rgba8.png" -interlace PNG "$out/rgba8-interlaced.png"
convert "$out/rgb8.png" -depth 16 -define png:bit-depth=16 "$out/rgb16.png"
