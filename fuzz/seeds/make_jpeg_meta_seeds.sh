#!/usr/bin/env bash
# Tessaly: writes the seed corpus of the JPEG metadata fuzzer into
# fuzz/seeds/jpeg_meta. The first byte of a seed picks the parser: 0 an IPTC
# block, 1 an EXIF block, 2 a JPEG head scanned for profile chunks, 3 (7, 11,
# 15 with the orientation and thumbnail switches) a whole JPEG header.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/jpeg_meta
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$out"
convert -size 24x16 gradient:yellow-navy -quality 80 photo.jpg
convert photo.jpg -resize 8x6 thumb.jpg
exiftool -q -overwrite_original -Orientation#=6 -Make=Tessera -ExposureTime=1/250 -GPSLatitude=48.5 \
  -GPSLatitudeRef=N -ExifImageWidth=24 -ExifImageHeight=16 -XResolution=28.35 -ResolutionUnit=cm \
  -XMP:Title=Harbour -IPTC:Keywords=boats -IPTC:City=Porto -Photoshop:XResolution=240 \
  -Comment=quiet '-ThumbnailImage<=thumb.jpg' photo.jpg
seed() { { printf "\\x$1"; cat "$2"; } > "$out/$3"; }
exiftool -q -b -EXIF photo.jpg > exif.bin
head -c 2000 photo.jpg > head.bin
seed 01 exif.bin exif-thumbnail-orientation6
seed 03 photo.jpg header-everything
seed 07 photo.jpg header-upright
seed 0b photo.jpg header-thumbnail
seed 02 head.bin icc-none
# An IPTC block in the Photoshop wrapper, and bare with an extended length.
printf '\x00Photoshop 3.0\x008BIM\x04\x04\x00\x00\x00\x00\x00\x0e\x1c\x02\x19\x00\x05boats\x1c\x02\x5a\x80\x04\x00\x00\x00\x02ab' > "$out/iptc-wrapped"
printf '\x00\x1c\x02\x00\x00\x02\x00\x02\x1c\x02\x78\x80\x04\x00\x00\x00\x03abc' > "$out/iptc-bare"
# Three profile chunks stored 3, 1, 2 before a frame header.
printf '\x02\xff\xd8\xff\xe2\x00\x13ICC_PROFILE\x00\x03\x03ccc\xff\xe2\x00\x12ICC_PROFILE\x00\x01\x03aa\xff\xe2\x00\x11ICC_PROFILE\x00\x02\x03b\xff\xc0\x00\x0b\x08\x00\x01\x00\x01\x01\x01\x11\x00' > "$out/icc-out-of-order"
