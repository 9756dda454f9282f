#!/usr/bin/env bash
# Makes the galleries' pictures for people to look at, in <build>/gallery/controls (every
# control in its states, and controls-gallery.png with all of them), <build>/gallery/sw (the
# spectrum window over a running receiver), <build>/gallery/main (the main window over the whole
# program), <build>/gallery/panels (the main window's frequency and mode controls in a few
# states), <build>/gallery/adv (the Advanced window) and <build>/gallery/small (the I/Q balancing
# window, the output card window and the About box). All are also tests that ./test runs: the
# controls' sheets are compared with tests/fixtures/gallery/controls, the spectrum window's
# pictures are checked for the signals where they are, the others for what they show (the
# panels' pictures are only saved). scripts/guide-images.sh copies some into docs/images.
#   scripts/gallery.sh [--update] [build folder, default build/release]
# --update writes the controls' sheets as the new references (after a change of a control's
# looks, once the pictures are right); commit tests/fixtures/gallery/controls/*.png with it.
set -euo pipefail

update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
build=${1:-build/release}
cd "$(dirname "$0")/.."

cmake --build "$build" -j "${TREVIX_JOBS:-6}" --target controls_gallery display_sw_gallery app_main_gallery \
  app_panels_gallery app_adv_gallery small_gallery
export QT_QPA_PLATFORM=offscreen
TREVIX_GALLERY_UPDATE=$update "$build/tests/controls/controls_gallery"
"$build/tests/display/display_sw_gallery"
"$build/tests/app/app_main_gallery"
"$build/tests/app/app_panels_gallery"
"$build/tests/app/app_adv_gallery"
"$build/tests/app/small_gallery"
echo "pictures: $build/gallery/{controls,sw,main,panels,adv,small}"
if [ "$update" = 1 ]; then
  echo "references written: tests/fixtures/gallery/controls (git diff --stat to see which changed)"
fi
