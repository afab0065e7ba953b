#!/usr/bin/env bash
# Tessaly: writes the PSD seed corpus (RGB, grey, indexed, CMYK, 16-bit,
# alpha and layered documents, raw and PackBits) into fuzz/seeds/psd.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/psd
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 11x7 gradient:red-blue -depth 8 "$tmp/rgb.png"
convert -size 11x7 gradient:red-blue -depth 8 \( -size 11x7 gradient:white-black \) -alpha off -compose CopyOpacity -composite "$tmp/rgba.png"
convert "$tmp/rgb.png" -type truecolor -compress none "$out/rgb-raw.psd"
convert "$tmp/rgb.png" -type truecolor -compress RLE "$out/rgb-rle.psd"
convert "$tmp/rgb.png" -colorspace gray -type grayscale -compress RLE "$out/grey.psd"
convert "$tmp/rgb.png" -colors 9 -type palette "$out/indexed.psd"
convert "$tmp/rgb.png" -colorspace cmyk -compress RLE "$out/cmyk.psd"
convert "$tmp/rgb.png" -type truecolor -depth 16 -compress RLE "$out/rgb16.psd"
convert "$tmp/rgba.png" -type truecoloralpha -compress RLE "$out/rgba.psd"
convert "$tmp/rgb.png" "$tmp/rgba.png" -type truecoloralpha -compress RLE "$out/layers.psd"
