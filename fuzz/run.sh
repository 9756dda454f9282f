#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them side by side for a bounded time (seconds,
# default 60) from the committed seed corpora: the I/Q WAV reader, the settings loader with
# the key names as a dictionary, and the tracker updates with the rigctl lines (tags and
# commands as a dictionary). New inputs they find go to build/fuzz/*corpus; a crash or a hang
# leaves its input in build/fuzz and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build's output only when it fails: a broken fuzz target must say why.
if ! cmake --build build/fuzz >build/fuzz-build.log 2>&1; then
  tail -40 build/fuzz-build.log
  exit 1
fi
mkdir -p build/fuzz/corpus build/fuzz/settings-corpus build/fuzz/tracker-corpus
cd build/fuzz

fuzz() {  # fuzz <log> <target> <libFuzzer arguments...>
  local log=$1 target=$2; shift 2
  ASAN_OPTIONS=detect_leaks=1 "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$@" 2>"$log"
}
fuzz fuzz.log wav_reader_fuzz corpus ../../tests/fixtures/wav-corpus &
wav=$!
fuzz settings-fuzz.log settings_fuzz -dict=../../fuzz/settings.dict settings-corpus \
  ../../tests/fixtures/settings-corpus &
settings=$!
fuzz tracker-fuzz.log tracker_updates_fuzz -dict=../../fuzz/tracker.dict tracker-corpus \
  ../../tests/fixtures/tracker-corpus &
tracker=$!

failed=0
for job in "wav:$wav:fuzz.log" "settings:$settings:settings-fuzz.log" \
  "tracker:$tracker:tracker-fuzz.log"; do
  IFS=: read -r name pid log <<<"$job"
  if wait "$pid"; then
    echo "fuzz ($name): $(grep -E 'stat::number_of_executed_units' "$log" | tr -s ' ')"
  else
    echo "fuzz ($name) failed:"; tail -40 "$log"; failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no crash or hang in ${seconds} s"
