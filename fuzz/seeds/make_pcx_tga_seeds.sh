#!/usr/bin/env bash
# Tessaly: writes the PCX, DCX and Targa seed corpora (tiny files in every
# layout, made by ImageMagick, Pillow and netpbm) into fuzz/seeds/{pcx,dcx,tga}.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
py=/usr/bin/python3
convert -size 7x5 xc:red -fill blue -draw "point 1,1 point 3,2" -fill lime -draw "point 5,4 point 6,0" few.ppm
convert -size 7x5 gradient:yellow-navy rich.ppm
convert rich.ppm -alpha set -channel A -fx "i/w" alpha.png
convert few.ppm -colors 2 two.ppm
mkdir -p "$here/pcx" "$here/dcx" "$here/tga"
pcx=$here/pcx dcx=$here/dcx tga=$here/tga
convert rich.ppm PCX:"$pcx/24bit.pcx"
convert rich.ppm -colors 200 -type palette PCX:"$pcx/8bit.pcx"
ppmtopcx few.ppm > "$pcx/ega-4-planes.pcx" 2>/dev/null
ppmtopcx -packed few.ppm > "$pcx/packed-2bit.pcx" 2>/dev/null
ppmtopcx -packed two.ppm > "$pcx/packed-1bit.pcx" 2>/dev/null
ppmtopcx -planes=3 few.ppm > "$pcx/3-planes.pcx" 2>/dev/null
$py -c "
from PIL import Image
im = Image.open('rich.ppm')
im.convert('L').save('$pcx/grey.pcx')
im.convert('1').save('$pcx/1bit-pillow.pcx')
"
# Rows long enough for the run-length coder's 64-byte blocks: noise, bright
# stretches (bytes of 0xC0 and up) and runs.
$py -c "
import random
r = random.Random(5); w, h = 120, 6
px = bytes(v for y in range(h) for x in range(w)
           for v in ((x * 2 + r.randrange(8)) % 256, 190 + r.randrange(4) + y, 0xF0 if x < 40 else r.randrange(256)))
open('wide.ppm', 'wb').write(b'P6\\n%d %d\\n255\\n' % (w, h) + px)
"
ppmtopcx -24bit wide.ppm > "$pcx/24bit-wide.pcx" 2>/dev/null
convert wide.ppm -colors 100 -type palette PCX:"$pcx/8bit-wide.pcx"
convert rich.ppm DCX:"$dcx/one-page.dcx"
convert rich.ppm few.ppm two.ppm DCX:"$dcx/three-pages.dcx"
convert rich.ppm TGA:"$tga/24bit.tga"
convert rich.ppm -compress RLE TGA:"$tga/24bit-rle.tga"
convert rich.ppm -colors 200 -type palette -compress RLE TGA:"$tga/cmap-rle.tga"
convert alpha.png TGA:"$tga/32bit-alpha.tga"
pamtotga -cmap16 -norle few.ppm > "$tga/cmap15.tga" 2>/dev/null
ppmtopgm rich.ppm | pamtotga -mono > "$tga/grey-rle.tga" 2>/dev/null
$py -c "
import struct
from PIL import Image
im = Image.open('rich.ppm')
im.save('$tga/top-down.tga', orientation=1)
im.convert('1').save('$tga/1bit.tga')
w, h = im.size
data = b''.join(struct.pack('<H', (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)) for r, g, b in im.getdata())
open('$tga/16bit.tga', 'wb').write(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 16, 0x20) + data)
# Version 2: an identification field, an extension area and the footer.
ext = bytearray(495); struct.pack_into('<H', ext, 0, 495); ext[2:5] = b'Ada'
struct.pack_into('<6H', ext, 367, 12, 24, 2026, 18, 30, 5); struct.pack_into('<4H', ext, 474, 1, 1, 22, 10)
body = struct.pack('<BBBHHBHHHHBB', 3, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0) + b'id\0' + im.tobytes('raw', 'BGR')
open('$tga/version2.tga', 'wb').write(body + ext + struct.pack('<II', len(body), 0) + b'TRUEVISION-XFILE.\0')
"
