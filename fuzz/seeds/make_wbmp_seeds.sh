#!/usr/bin/env bash
# Tessaly: writes the wireless bitmap seed corpus (netpbm's converter, a
# width above 127 with a two-byte integer) into fuzz/seeds/wbmp.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/wbmp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$out"
convert -size 13x6 gradient:white-black -depth 8 grey.pgm
pgmtopbm -threshold grey.pgm | pbmtowbmp > "$out/small.wbmp"
convert -size 130x2 gradient:white-black -depth 8 wide.pgm
pgmtopbm -threshold wide.pgm | pbmtowbmp > "$out/wide.wbmp"
