#!/usr/bin/env bash
# Tessaly: writes the icon and cursor seed corpus (small files of every depth,
# with masks, PNG entries and hot spots, made by ImageMagick and Pillow) into
# fuzz/seeds/ico.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/ico
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -size 16x16 gradient:yellow-navy rich.png
convert -size 16x16 xc:none -fill red -draw "circle 8,8 8,2" alpha.png
mkdir -p "$out"
convert alpha.png -define icon:auto-resize=16,24 "$out/32bit-two-sizes.ico"
convert rich.png -colors 16 -type Palette "$out/4bit.ico"
convert rich.png -colors 2 -type Palette "$out/1bit.ico"
convert alpha.png -define icon:auto-resize=16 "$out/32bit.cur"
/usr/bin/python3 -c "
import struct
from PIL import Image
rich = Image.open('rich.png').convert('RGB')
rich.convert('P').save('$out/8bit-pillow.ico', sizes=[(16, 16)], bitmap_format='bmp')
rich.save('$out/24bit-pillow.ico', sizes=[(16, 16), (24, 24)], bitmap_format='bmp')
Image.open('alpha.png').convert('RGBA').save('$out/png-entries-pillow.ico', sizes=[(16, 16), (24, 24)])
# A cursor: 1-bit 16 x 16 with a hot spot, and one whose entry says 0 (256) ahead of it.
dib = struct.pack('<IiiHHIIiiII', 40, 16, 32, 1, 1, 0, 0, 0, 0, 2, 0) + bytes((0, 0, 0, 0, 255, 255, 255, 0))
dib += bytes(range(64)) + bytes(64)
head = struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', 16, 16, 2, 0, 3, 5, len(dib), 22)
open('$out/1bit.cur', 'wb').write(head + dib)
"
