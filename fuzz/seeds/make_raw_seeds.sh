#!/usr/bin/env bash
# Tessaly: writes the camera raw seed corpus (small DNG files: 16- and 8-bit
# mosaics, each orientation, with and without the camera's neutral) into
# fuzz/seeds/raw. libraw refuses frames under 22 pixels a side.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/raw
mkdir -p "$out"
/usr/bin/python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def dng(path, w, h, bits, orientation, neutral):
    mx = (1 << bits) - 1
    px = []
    for y in range(h):
        for x in range(w):
            c = (0 if x % 2 == 0 else 1) if y % 2 == 0 else (1 if x % 2 == 0 else 2)
            v = [0.2 + 0.6 * x / w, 0.3 + 0.5 * y / h, 0.6 - 0.4 * x / w][c] * (neutral or (1, 1, 1))[c]
            px.append(int(v * mx))
    strip = b''.join(struct.pack('<H' if bits == 16 else '<B', v) for v in px)
    if len(strip) % 2: strip += b'\0'
    entries = []
    def add(tag, typ, count, data): entries.append((tag, typ, count, data))
    def short(tag, *v): add(tag, 3, len(v), b''.join(struct.pack('<H', x) for x in v))
    def long(tag, v): add(tag, 4, 1, struct.pack('<I', v))
    def byte(tag, *v): add(tag, 1, len(v), bytes(v))
    def ascii(tag, s): add(tag, 2, len(s) + 1, s.encode() + b'\0')
    def rat(tag, typ, vals): add(tag, typ, len(vals), b''.join(struct.pack('<iI', round(v * 10000), 10000) for v in vals))
    long(254, 0); long(256, w); long(257, h); short(258, bits); short(259, 1); short(262, 32803)
    ascii(271, 'Tessaly'); ascii(272, 'Seed'); long(273, 8); short(274, orientation); short(277, 1)
    long(278, h); long(279, len(strip)); short(284, 1); short(33421, 2, 2); byte(33422, 0, 1, 1, 2)
    byte(50706, 1, 4, 0, 0); ascii(50708, 'Tessaly Seed'); long(50717, mx)
    rat(50721, 10, [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570])
    if neutral: rat(50728, 5, neutral)
    entries.sort()
    ifd = 8 + len(strip)
    extra_at = ifd + 2 + 12 * len(entries) + 4
    body, extra = b'', b''
    for tag, typ, count, data in entries:
        if len(data) <= 4:
            body += struct.pack('<HHI', tag, typ, count) + data.ljust(4, b'\0')
        else:
            body += struct.pack('<HHII', tag, typ, count, extra_at + len(extra))
            extra += data + (b'\0' if len(data) % 2 else b'')
    with open(path, 'wb') as f:
        f.write(b'II*\0' + struct.pack('<I', ifd) + strip + struct.pack('<H', len(entries)) + body + b'\0\0\0\0' + extra)

dng(out + '/16bit.dng', 32, 24, 16, 1, (0.5, 1, 0.8))
dng(out + '/8bit.dng', 24, 22, 8, 1, (0.6, 1, 0.7))
dng(out + '/turned6.dng', 28, 22, 16, 6, (0.5, 1, 0.8))
dng(out + '/turned3.dng', 28, 22, 16, 3, None)
dng(out + '/odd.dng', 25, 23, 16, 8, (0.5, 1, 0.8))
PY
