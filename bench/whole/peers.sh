#!/usr/bin/env bash
# The whole trevix-demod process beside the peer SSB chains, in one run.
#
#   bench/whole/peers.sh [build-dir]          (default: build/release)
#
# Runs the peers' side-by-side script (GNU Radio, liquid-dsp, csdr when one is built, a bare FFTW
# step) on their shared deterministic 192 kHz 16-bit I/Q input, with trevix-demod in the same run:
# USB tuned 10 kHz up as the peers shift, default options, pinned to one core, timed as a whole
# process from start to exit, best of REPS. Then prints our figure as a multiple of each peer's,
# and our figure on a short file (the first SHORT seconds of the same input, default 5), where the
# start of the process counts for more.
# The machine is shared: only the ratios of one run mean anything.
#
# The peer programs are not part of this repository. PEERS names their folder (run_all.sh and
# ours-demod.sh; default: shared/peers beside the checkout, or beside the main checkout for a
# worktree). run_all.sh installs gnuradio and libliquid-dev with apt-get unless INSTALL=0.
# Env: SHORT, TREVIX_DEMOD (the binary, default the build's), PEERS, SECS (input length, default 120), CPU (core, default 2), REPS (3), WORK, INSTALL.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
demod=${TREVIX_DEMOD:-$build/tools/trevix-demod/trevix-demod}
peers=${PEERS:-$root/../shared/peers}
if [ -z "${PEERS:-}" ] && [ ! -f "$peers/run_all.sh" ]; then
  # A worktree elsewhere: the folder beside the main checkout.
  common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  if [ -n "$common" ]; then peers=$(dirname "$common")/../shared/peers; fi
fi
if [ ! -x "$demod" ]; then
  echo "no trevix-demod at $demod: build the target first" >&2
  exit 2
fi
if [ ! -f "$peers/run_all.sh" ] || [ ! -f "$peers/ours-demod.sh" ]; then
  echo "no peer chains at $peers: set PEERS to the folder of run_all.sh and ours-demod.sh" >&2
  exit 2
fi

export SECS=${SECS:-120}
echo "# trevix-demod: $demod ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
lines=$(TREVIX_DEMOD="$demod" OURS_CMD="$peers/ours-demod.sh" bash "$peers/run_all.sh")
echo "$lines"
# name <TAB> Msamples/s <TAB> x real time, one line per chain.
echo "$lines" | awk -F'\t' '
  !/^#/ && NF >= 3 { xrt[$1] = $3; order[++n] = $1 }
  END {
    if (!("trevix" in xrt)) { print "# no trevix line: trevix-demod failed"; exit 1 }
    ours = xrt["trevix"]
    for (k = 1; k <= n; k++) {
      name = order[k]
      if (name != "trevix" && (xrt[name] > 0)) printf "# trevix / %s: %.2f\n", name, ours / xrt[name]
    }
    gr = ("gnuradio" in xrt) ? xrt["gnuradio"] : 0
    vs = gr > 0 ? sprintf("%.2f", ours / gr) : "no figure for"
    printf "# whole process: %s x real time (target 400); %s x GNU Radio (target 5)\n", ours, vs
  }'

# The short file: the head of the wrapped input (its data size says more; the reader plays a
# truncated file to its end).
short=${SHORT:-5}
wav=/tmp/peers/ours_in.wav
if [ -s "$wav" ]; then
  cut=${WORK:-/tmp/peers}/ours_in_${short}s.wav
  head -c $((216 + short * 192000 * 4)) "$wav" >"$cut"
  best=""
  for _ in $(seq "${REPS:-3}"); do
    s=$(date +%s.%N)
    taskset -c "${CPU:-2}" "$demod" "$cut" --quiet --mode usb --tune 7110000 --out "${WORK:-/tmp/peers}/ours_short.wav"
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf "# whole process on a %d s file: %.0f x real time (%.3f s)\n" "$short" "$(echo "$short / $best" | bc -l)" "$best"
fi
