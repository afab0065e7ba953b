#!/usr/bin/env bash
# Tessaly: writes the WebP seed corpus (small lossy, lossless, alpha,
# animated and metadata-carrying files) into fuzz/seeds/webp.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/webp
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 13x9 gradient:red-blue -depth 8 "$tmp/rgb.png"
convert -size 13x9 gradient:red-blue -depth 8 \( -size 13x9 gradient:white-black \) -alpha off -compose CopyOpacity -composite "$tmp/rgba.png"
convert -size 13x9 xc:green -depth 8 "$tmp/green.png"
cwebp -quiet -q 50 "$tmp/rgb.png" -o "$out/lossy.webp"
cwebp -quiet -lossless "$tmp/rgb.png" -o "$out/lossless.webp"
cwebp -quiet -q 50 "$tmp/rgba.png" -o "$out/lossy-alpha.webp"
cwebp -quiet -lossless -exact "$tmp/rgba.png" -o "$out/lossless-alpha.webp"
img2webp -loop 0 -lossy "$tmp/rgb.png" "$tmp/green.png" -o "$out/animated.webp"
cp "$out/lossy.webp" "$tmp/meta.webp"
exiftool -q -overwrite_original -Make=Seed -XMP-dc:Title=Seed "$tmp/meta.webp"
cp "$tmp/meta.webp" "$out/metadata.webp"
