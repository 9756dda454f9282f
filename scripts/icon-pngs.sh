#!/usr/bin/env bash
# Makes the icon's PNG sizes (packaging/icons/<N>x<N>/trevixplus.png, the hicolor theme's sizes)
# from packaging/icons/trevixplus.svg. Run after a change of the SVG and commit the PNGs with
# it; the build and `cmake --install` use the committed files. Needs rsvg-convert (Debian
# package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for n in 16 22 24 32 48 64 128 256; do
  mkdir -p "${n}x${n}"
  rsvg-convert -w "$n" -h "$n" trevixplus.svg -o "${n}x${n}/trevixplus.png"
done
echo "icon-pngs: packaging/icons/*/trevixplus.png"
