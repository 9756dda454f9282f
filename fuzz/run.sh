#!/usr/bin/env bash
# Builds the reader's fuzz target with clang and runs it for a bounded time (seconds, default
# 60) from the committed seed corpus. New inputs it finds go to build/fuzz/corpus; a crash or a
# hang leaves its input in build/fuzz and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz >/dev/null
mkdir -p build/fuzz/corpus
cd build/fuzz
ASAN_OPTIONS=detect_leaks=1 ./wav_reader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus ../../tests/fixtures/wav-corpus 2>fuzz.log || { tail -40 fuzz.log; exit 1; }
grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' fuzz.log || true
# The settings loader, from its seeds, with the key names as a dictionary.
mkdir -p settings-corpus
ASAN_OPTIONS=detect_leaks=1 ./settings_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict=../../fuzz/settings.dict settings-corpus ../../tests/fixtures/settings-corpus \
  2>settings-fuzz.log || { tail -40 settings-fuzz.log; exit 1; }
grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' settings-fuzz.log || true
echo "fuzz: no crash or hang in ${seconds} s"
