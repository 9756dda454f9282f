#!/bin/bash
# The spectrum window at work: the whole trevix-spectrum process (the receiver playing a band
# recording in a loop on the simulated devices in real time, the display thread, the window
# painting on the offscreen platform) for S seconds per case, its CPU time per wall second as a
# share of one core (from 1 s after the start to the end, getrusage) and the time of each paint
# of the plot (measured inside the program). Cases one after the other, in turn over the
# binaries given, for P passes: on a shared machine only the figures of one run side by side
# count.
#
#   bench/window/window_bench.sh [-s seconds] [-p passes] trevix-spectrum [trevix-spectrum ...]
#
# Cases: the defaults (zoom 1, the default display period of 35 ms, spectrum and waterfall, an
# 835-pixel plot), the heaviest (zoom 16, 4 ms display period, 2048-pixel plot), spectrum only at
# zoom 1, and hidden / hidden16: the defaults and the heaviest with the window not shown (the
# receiver and the display thread alone, what a run costs without painting). Lines: pass binary
# case | share of a core | paints, their mean and longest time in ms.
set -eu
seconds=10 passes=1
while getopts s:p: opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    p) passes=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n 2,18p "$0"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
band=$work/band.wav
iqgen=${TREVIX_IQGEN:-$(dirname "$1")/../trevix-iqgen/trevix-iqgen}
"$iqgen" "$band" --centre 7100000 --seconds 4 am:7060000:-30 carrier:7080000:-50 \
  twotone:7105000:-40 cw:7120000:-45:on=0.2:off=0.2 fm:7150000:-35 noise:-75 >/dev/null 2>&1

declare -a names=(hidden default hidden16 heaviest spectrum)
declare -A opts=(
  [hidden]="--both --hidden"
  [hidden16]="--both --zoom 16 --wf-speed 100 --plot-width 2048 --hidden"
  [default]="--both"
  [heaviest]="--both --zoom 16 --wf-speed 100 --plot-width 2048"
  [spectrum]=""
)
for ((pass = 1; pass <= passes; pass++)); do
  for name in "${names[@]}"; do
    for bin in "$@"; do
      # shellcheck disable=SC2086
      out=$(QT_QPA_PLATFORM=offscreen "$bin" "$band" --seconds "$seconds" --cpu --paint-times \
              ${opts[$name]} 2>/dev/null)
      share=$(sed -n 's/^cpu: .*: \([0-9.]*\) of a core/\1/p' <<<"$out")
      paint=$(sed -n 's/^paint: //p' <<<"$out")
      printf '%d %s %-8s | %s | %s\n' "$pass" "$bin" "$name" "$share" "$paint"
    done
  done
done
