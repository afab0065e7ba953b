#!/usr/bin/env bash
# Tessaly: writes the BMP seed corpus (tiny files in every header form and
# depth, made by ImageMagick, Pillow and netpbm) into fuzz/seeds/bmp.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/bmp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -size 7x5 xc:red -fill blue -draw "point 1,1 point 3,2" -fill lime -draw "point 5,4 point 6,0" few.ppm
convert -size 7x5 gradient:yellow-navy rich.ppm
convert rich.ppm -alpha set -channel A -fx "i/w" alpha.png
mkdir -p "$out"
convert few.ppm -monochrome BMP3:"$out/1bit.bmp"
convert few.ppm -colors 3 -type palette -compress none BMP3:"$out/4bit.bmp"
convert rich.ppm -type palette -compress none BMP3:"$out/8bit.bmp"
convert rich.ppm -type palette -compress RLE BMP3:"$out/rle8.bmp"
convert rich.ppm -define bmp:subtype=RGB565 BMP:"$out/565-v5.bmp"
convert rich.ppm -define bmp:subtype=RGB555 BMP3:"$out/555.bmp"
convert rich.ppm BMP3:"$out/24bit.bmp"
convert rich.ppm BMP2:"$out/os2-24bit.bmp"
convert few.ppm -colors 3 -type palette BMP2:"$out/os2-4bit.bmp"
convert alpha.png BMP:"$out/32bit-alpha-v5.bmp"
/usr/bin/python3 -c "
import struct
from PIL import Image
Image.open('rich.ppm').convert('RGBA').save('$out/32bit-pillow.bmp')
# RLE4 with runs, an absolute run, a delta and ends of line and bitmap.
pal = b''.join(bytes((i * 16, 255 - i * 16, i * 7, 0)) for i in range(16))
data = bytes([6, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 3, 0xAB, 0, 2, 2, 1, 2, 0xCD, 0, 0, 11, 0xEF, 0, 1])
info = struct.pack('<IiiHHIIiiII', 40, 11, 3, 1, 4, 2, len(data), 0, 0, 16, 0)
off = 14 + 40 + 64
open('$out/rle4.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + info + pal + data)
# The 24-bit file stored top-down.
d = bytearray(open('$out/24bit.bmp', 'rb').read())
off = struct.unpack_from('<I', d, 10)[0]
w, h = struct.unpack_from('<ii', d, 18)
s = (w * 3 + 3) // 4 * 4
rows = [d[off + i * s: off + (i + 1) * s] for i in range(h)]
struct.pack_into('<i', d, 22, -h)
open('$out/24bit-top-down.bmp', 'wb').write(d[:off] + b''.join(reversed(rows)))
"
ppmtobmp -os2 -bpp 8 few.ppm > "$out/os2-8bit-netpbm.bmp" 2>/dev/null
# Forms no peer here writes: bit fields with alpha, odd masks, 2- and 64-bit
# pixels, short OS/2 2.x headers, RLE24, and a PNG or JPEG as the pixels.
convert rich.ppm png:rich.png
convert rich.ppm -quality 80 jpg:rich.jpg
/usr/bin/python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def bmp(name, header, w, h, bits, comp, pixels, masks=(), masks_inside=False, palette=b''):
    info = bytearray(header)
    struct.pack_into('<IiiHH', info, 0, header, w, h, 1, bits)
    if header >= 20: struct.pack_into('<I', info, 16, comp)
    if header >= 24: struct.pack_into('<I', info, 20, len(pixels))
    after = b''
    for i, m in enumerate(masks):
        if masks_inside: struct.pack_into('<I', info, 40 + 4 * i, m)
        else: after += struct.pack('<I', m)
    after += palette
    off = 14 + header + len(after)
    open(out + '/' + name, 'wb').write(b'BM' + struct.pack('<IHHI', off + len(pixels), 0, 0, off) + bytes(info) + after + pixels)
px16 = bytes(range(40)) * 2
bmp('4444-v5.bmp', 124, 5, 4, 16, 3, px16[:48], (0xF00, 0xF0, 0xF, 0xF000), True)
bmp('1555-v4.bmp', 108, 5, 4, 16, 3, px16[:48], (0x7C00, 0x3E0, 0x1F, 0x8000), True)
bmp('3-10-3.bmp', 40, 5, 4, 16, 3, px16[:48], (0xE000, 0x1FF8, 0x7))
bmp('10-10-10-2-v5.bmp', 124, 3, 3, 32, 3, bytes(range(36)), (0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), True)
bmp('4444-code-6.bmp', 40, 5, 4, 16, 6, px16[:48], (0xF00, 0xF0, 0xF, 0xF000))
bmp('2bit.bmp', 40, 9, 3, 2, 0, bytes(range(12)), palette=bytes(range(16)))
bmp('1bit-colours.bmp', 40, 9, 3, 1, 0, bytes(range(12)), palette=bytes([10, 20, 30, 0, 40, 50, 60, 0]))
bmp('64bit.bmp', 40, 3, 2, 64, 0, bytes(range(48)))
bmp('os2v2-16.bmp', 16, 5, 3, 8, 0, bytes(range(24)), palette=bytes(range(256)) * 4)
bmp('os2v2-64-3-byte-palette.bmp', 64, 5, 3, 4, 0, bytes(range(12)), palette=bytes(range(48)))
bmp('rle24.bmp', 64, 4, 3, 24, 4, bytes([3, 10, 20, 30, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 1, 9, 9, 9, 0, 0,
                                             0, 2, 2, 0, 2, 5, 6, 7, 0, 1]))
bmp('embedded-png.bmp', 40, 7, 5, 0, 5, open('rich.png', 'rb').read())
bmp('embedded-jpeg.bmp', 40, 7, 5, 0, 4, open('rich.jpg', 'rb').read())
PY
