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
# scripts/gallery.sh), each run from the build tree. The pictures the guide shows are listed
# below; a picture whose gallery is missing is reported and left as it is in docs/images.
targets=($(cmake --build "$build" --target help | sed -n 's/^\([a-z_]*_gallery\):.*/\1/p' |
           grep -v '^controls_gallery$'))
cmake --build "$build" -j "${TREVIX_JOBS:-6}" --target "${targets[@]}"
for t in "${targets[@]}"; do
  exe=$(find "$build/tests" -name "$t" -type f -perm -u+x | head -n 1)
  "$exe" >/dev/null
done

# The guide's pictures: gallery picture -> docs/images name.
pictures=(
  main/main-demo.png:main-window.png
  main/main-lna-panel.png:main-gain-panel.png
  main/main-settings-menu.png:main-settings-menu.png
  main/main-no-dongle-warning.png:main-no-dongle.png
  panels/direct-entry.png:main-direct-entry.png
  main/spectrum-demo.png:spectrum-demo.png
  sw/both.png:spectrum-waterfall.png
  sw/recording.png:spectrum-recording.png
  adv/advanced.png:advanced.png
  adv/advanced-transport.png:advanced-playback.png
  adv/advanced-calibration.png:advanced-calibration.png
  small/iq-balancing.png:iq-balancing.png
  small/output-card.png:output-card.png
  small/about.png:about.png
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
