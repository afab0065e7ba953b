# Tessaly tests: writes an uncompressed YCbCr TIFF with the given chroma
# subsampling (blocks of h x v luma samples, then Cb and Cr), for the reader's
# peer tests: python3 make_ycbcr_tiff.py OUT H V
import struct
import sys

out, h, v = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
w, ht = 37, 23
blocks_across = (w + h - 1) // h
block_rows = (ht + v - 1) // v
data = bytearray()
for by in range(block_rows):
    for bx in range(blocks_across):
        for j in range(v):
            for k in range(h):
                data.append(min(235, 16 + (bx * h + k) * 5 + (by * v + j) * 3))
        data.append((bx * 37 + by * 11) % 200 + 28)
        data.append((bx * 13 + by * 29) % 200 + 28)
entries = [(256, 3, 1, w), (257, 3, 1, ht), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 6),
           (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, block_rows * v), (279, 4, 1, len(data)),
           (284, 3, 1, 1), (530, 3, 2, None)]
header = 8
bits_at = header + len(data)
ifd_at = bits_at + 6
body = bytearray(b'II' + struct.pack('<HI', 42, ifd_at))
body += data
body += struct.pack('<HHH', 8, 8, 8)
ifd = struct.pack('<H', len(entries))
for tag, typ, count, value in entries:
    if tag == 258:
        ifd += struct.pack('<HHII', tag, typ, count, bits_at)
    elif tag == 273:
        ifd += struct.pack('<HHII', tag, typ, count, header)
    elif tag == 530:
        ifd += struct.pack('<HHIHH', tag, typ, count, h, v)
    elif typ == 3:
        ifd += struct.pack('<HHIHH', tag, typ, count, value, 0)
    else:
        ifd += struct.pack('<HHII', tag, typ, count, value)
ifd += struct.pack('<I', 0)
open(out, 'wb').write(bytes(body + ifd))
