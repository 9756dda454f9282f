#!/bin/bash
# Runs the chain, demodulator and display benchmarks of several builds in turn, cycle after
# cycle, for a given time, logging each figure with the load average: on a shared machine the
# medians over many interleaved cycles, and the per-cycle ratios between builds, are the figures
# that hold still.
#
#   bench/sample.sh minutes log build-dir [build-dir ...]
#
# The chain benchmark runs on CPU $CHAIN_CPU (default 1), the demodulator benchmark on $DEMOD_CPU
# (default 2).
#
# Log lines: cycle build load kind label|value (x real time, or % of a core for the display).
set -u
chain_cpu=${CHAIN_CPU:-1} demod_cpu=${DEMOD_CPU:-2}
minutes=$1 log=$2
shift 2
end=$(($(date +%s) + minutes * 60))
cycle=0
while [ "$(date +%s)" -lt $end ]; do
  cycle=$((cycle + 1))
  for dir in "$@"; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    tag=$(basename "$(dirname "$dir")")/$(basename "$dir")
    taskset -c "$chain_cpu" "$dir/bench/chain/chain_bench" 15 16 2>&1 | grep "conversion to decimation" |
      sed 's/x real time.*//' |
      awk -v c=$cycle -v b="$tag" -v l="$load" '{v=$NF; $NF=""; print c, b, l, "chain", $0 "|" v}' >>"$log"
    taskset -c "$demod_cpu" "$dir/bench/demod/demod_bench" 15 16 2>&1 | grep -E "^(front|USB  |ECSS)" |
      sed 's/x real time.*//' |
      awk -v c=$cycle -v b="$tag" -v l="$load" '{v=$NF; $NF=""; print c, b, l, "demod", $0 "|" v}' >>"$log"
    "$dir/bench/display/display_bench" \
      --benchmark_filter='BM_Thread/zoom:(16/width:2048|1/width:835/period_ms:35)' 2>&1 |
      grep BM_Thread |
      awk -v c=$cycle -v b="$tag" -v l="$load" '{for (i = 1; i <= NF; i++) if ($i ~ /^core_pct=/) {split($i, a, "="); v = a[2]}; print c, b, l, "display", $1 "|" v}' >>"$log"
  done
done
