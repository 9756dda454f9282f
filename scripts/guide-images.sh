#!/usr/bin/env bash
# Makes the user guide's pictures: runs the windows' galleries (tests on the offscreen
# platform, over a running receiver) and copies the chosen pictures into docs/images/.
#   scripts/guide-images.sh [build folder, default build/release]
# Commit docs/images/*.png with the guide when the pictures changed.
set -euo pipefail
build=${1:-build/release}
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

# Every gallery the build has (the targets named *_gallery; the controls' sheets are left to
# scripts/gallery.sh), each run from the build tree.
targets=($(cmake --build "$build" --target help | sed -n 's/^\([a-z_]*_gallery\):.*/\1/p' |
           grep -v '^controls_gallery$'))
cmake --build "$build" -j "${TREVIX_JOBS:-6}" --target "${targets[@]}"
for t in "${targets[@]}"; do
  exe=$(find "$build/tests" -name "$t" -type f -perm -u+x | head -n 1)
  "$exe" >/dev/null
done

# The guide's pictures: gallery picture -> docs/images name.
pictures=(
  sw/both.png:spectrum-waterfall.png
  sw/spectrum.png:spectrum.png
  sw/recording.png:spectrum-recording.png
  sw/zoom16.png:spectrum-zoom16.png
)
mkdir -p docs/images
for p in "${pictures[@]}"; do
  from=$build/gallery/${p%%:*}
  if [ -s "$from" ]; then
    cp "$from" "docs/images/${p#*:}"
  else
    echo "guide-images: $from was not made" >&2
  fi
done
echo "guide-images: docs/images"
