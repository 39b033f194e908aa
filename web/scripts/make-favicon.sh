#!/usr/bin/env bash
# Draws the page's icon (an indigo tile with a white "Q" ring and tail) and
# writes public/favicon.ico with 16 and 32 pixel images. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 96x96 xc:none \
  -fill '#3f51b5' -draw 'roundrectangle 0,0 95,95 18,18' \
  -fill none -stroke white -strokewidth 11 -draw 'circle 46,46 46,20' \
  -stroke '#ff4081' -strokewidth 12 -draw 'line 58,58 80,80' \
  -strip "$tmp/q.png"
for s in 16 32; do
  convert "$tmp/q.png" -resize ${s}x${s} -strip "PNG32:$tmp/q$s.png"
done
convert "$tmp/q16.png" "$tmp/q32.png" public/favicon.ico
echo "wrote public/favicon.ico"
