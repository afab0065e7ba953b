#!/usr/bin/env bash
# Tessaly: writes the GIF seed corpus (tiny files: two, sixteen and 256
# colours, interlaced, transparent, animated with small frames and every
# disposal method, comments, 87a) made by ImageMagick, Pillow and gifsicle
# into fuzz/seeds/gif.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/gif
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$out"
convert -size 9x7 gradient:yellow-navy rich.ppm
convert -size 9x7 xc:red -fill blue -draw "point 1,1 point 3,2" few.ppm
convert few.ppm -monochrome "$out/1bit.gif"
convert rich.ppm -colors 16 "$out/16colours.gif"
convert rich.ppm "$out/256colours.gif"
convert rich.ppm -interlace GIF "$out/interlaced.gif"
convert rich.ppm -transparent "#FFFF00" "$out/transparent.gif"
convert rich.ppm -set comment "a comment" "$out/comment.gif"
convert -dispose None -size 8x6 xc:red -page 8x6+2+1 -size 3x2 xc:blue -dispose Background -page +4+3 -size 2x2 xc:lime \
  -dispose Previous -page +0+0 -size 1x1 xc:white -loop 0 "$out/animated.gif"
gifsicle --careful -O0 "$out/animated.gif" > "$out/animated-careful.gif"
/usr/bin/python3 -c "
from PIL import Image
im = Image.open('rich.ppm')
im.quantize(4).save('$out/pillow-4colours.gif')
frames = [im.quantize(8), im.rotate(90, expand=True).quantize(8)]
frames[0].save('$out/pillow-animated.gif', save_all=True, append_images=frames[1:], disposal=2, transparency=0)
"
printf 'GIF87a\x02\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b' > "$out/87a.gif"
