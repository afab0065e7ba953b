#!/usr/bin/env bash
# Tessaly: writes the HEIF/AVIF seed corpus (tiny files made by heif-enc in
# each coding, depth, chroma and with alpha) into fuzz/seeds/heif.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/heif
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -size 24x16 gradient:yellow-navy -depth 8 PNG24:rich.png
convert rich.png -alpha set -channel A -fx "i/w" -depth 8 alpha.png
convert rich.png -colorspace gray -depth 8 PNG8:grey.png
convert -size 24x16 gradient:red-blue -depth 16 deep.png
convert -size 7x5 gradient:lime-purple -depth 8 PNG24:odd.png
mkdir -p "$out"
heif-enc -q 50 -o "$out/rgb.heic" rich.png >/dev/null
heif-enc -q 50 -o "$out/alpha.heic" alpha.png >/dev/null
heif-enc -q 50 -o "$out/grey.heic" grey.png >/dev/null
heif-enc -q 50 -b 10 -o "$out/10bit.heic" deep.png >/dev/null
heif-enc -q 50 -o "$out/odd.heic" odd.png >/dev/null
heif-enc -A -q 50 -o "$out/rgb.avif" rich.png >/dev/null
heif-enc -A -q 50 -o "$out/alpha.avif" alpha.png >/dev/null
heif-enc -A -q 50 -o "$out/grey.avif" grey.png >/dev/null
heif-enc -A -L -p chroma=444 -o "$out/lossless.avif" odd.png >/dev/null
heif-enc -A -q 50 -b 12 -o "$out/12bit.avif" deep.png >/dev/null
