#!/usr/bin/env bash
# Draws the application emblem (an indigo rounded square holding a white ring
# and a pink diamond) and writes every icon size the program and its bundles
# use. The outputs are committed; run this again only to change the emblem.
#
#   32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns  bundle icons
#   icon-32.rgba                                           the window icon the
#                                                          build compiles in
#                                                          (32x32, RGBA, 4096 bytes)
set -euo pipefail
cd "$(dirname "$0")"
command -v convert >/dev/null || { echo "make-icons.sh needs ImageMagick (convert)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The master drawing at 1024x1024; every size is scaled down from it.
convert -size 1024x1024 xc:none \
  -fill '#3f51b5' -draw 'roundrectangle 48,48 975,975 200,200' \
  -fill none -stroke white -strokewidth 90 -draw 'circle 512,512 512,200' \
  -stroke none -fill '#ff4081' -draw 'polygon 512,330 694,512 512,694 330,512' \
  "$tmp/master.png"

scale() { convert "$tmp/master.png" -filter Lanczos -resize "$1x$1" -strip \
  -depth 8 -define png:color-type=6 "$2"; }

scale 32 32x32.png
scale 128 128x128.png
scale 256 128x128@2x.png
for s in 16 24 48 64 256; do scale "$s" "$tmp/ico-$s.png"; done
convert "$tmp/ico-16.png" "$tmp/ico-24.png" 32x32.png "$tmp/ico-48.png" "$tmp/ico-64.png" \
  "$tmp/ico-256.png" icon.ico

# Raw RGBA pixels of the 32x32 icon, row by row.
convert 32x32.png -depth 8 rgba:icon-32.rgba
test "$(stat -c %s icon-32.rgba)" -eq 4096

# ImageMagick writes no .icns: the container is a simple list of typed
# chunks, here PNG payloads (icp5 32, ic07 128, ic08 256, ic09 512).
scale 512 "$tmp/icns-512.png"
python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
entries = [(b"icp5", "32x32.png"), (b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png"),
           (b"ic09", f"{tmp}/icns-512.png")]
body = b""
for kind, path in entries:
    data = open(path, "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
echo "icons written"
