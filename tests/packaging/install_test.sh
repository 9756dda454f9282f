#!/usr/bin/env bash
# The install test: `cmake --install` of this build tree into a temporary prefix, then every
# installed program run from there as a user would, in a clean environment (no LD_LIBRARY_PATH,
# a temporary HOME without XDG variables, the working directory elsewhere):
#   - the files are where a desktop and man look for them, and nothing points back into the
#     source or build tree (RUNPATH $ORIGIN/../lib, the libraries resolved inside the prefix);
#   - each tool answers --help, trevix-iqgen writes a short recording and trevix-demod plays it;
#     trevix-spectrum shows it offscreen and records it into ~/.local/share/trevix-plus/
#     recordings; the FFT wisdom goes to ~/.cache/trevix-plus;
#   - the desktop entry passes desktop-file-validate and its Exec starts the installed program;
#     the program runs offscreen in demo mode and its settings land in ~/.config/trevix-plus;
#   - nothing is written into the prefix's bin folder.
#   install_test.sh BUILD_DIR SOURCE_DIR PROGRAM...
# Every check reports its failure and the test goes on (no set -e): one run shows them all.
set -uo pipefail
build=$1
source=$2
shift 2
programs=("$@")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/trevix-install-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
home=$tmp/home
work=$tmp/work
mkdir -p "$home" "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# A user's session: only the basics of the environment, the temporary home, a runtime folder of
# its own (where the program's one-instance lock goes: a trevixplus running elsewhere on the
# machine is another session's).
mkdir -m 700 "$tmp/runtime"
# In a sanitizer build the sanitizers' options pass through, without the leak check: the
# programs' leaks are checked by their own tests in that build, and a leak report here would be
# about the platform's libraries that the program loads and unloads (fonts, Qt's plugins).
sanitizer_env=()
[ -n "${ASAN_OPTIONS:-}" ] && sanitizer_env+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
[ -n "${UBSAN_OPTIONS:-}" ] && sanitizer_env+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
as_user() {
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
     TMPDIR="$tmp" XDG_RUNTIME_DIR="$tmp/runtime" "${sanitizer_env[@]}" "$@")
}

echo "== cmake --install $build --prefix $prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }

echo "== the files"
expect=(lib/libtrevix_ipp.so.0 lib/libtrevix_mp3.so.0
        share/trevix-plus/70-funcube-dongle-pro-plus.rules)
for p in "${programs[@]}"; do
  expect+=("bin/$p")
  if command -v help2man >/dev/null; then expect+=("share/man/man1/$p.1"); fi
done
has_program=
for p in "${programs[@]}"; do [ "$p" = trevixplus ] && has_program=yes; done
if [ -n "$has_program" ]; then
  expect+=(share/applications/trevixplus.desktop share/icons/hicolor/scalable/apps/trevixplus.svg)
  for n in 16 22 24 32 48 64 128 256; do expect+=("share/icons/hicolor/${n}x${n}/apps/trevixplus.png"); done
fi
# The demo band's speech and the demo recording, where the build made them.
for f in "$build"/share/trevix-plus/*.wav; do
  [ -e "$f" ] && expect+=("share/trevix-plus/${f##*/}")
done
for f in "${expect[@]}"; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The udev rule goes into the prefix only: an install touches nothing outside it.
grep -q 'ATTRS{idVendor}=="04d8", ATTRS{idProduct}=="fb31"' \
  "$prefix/share/trevix-plus/70-funcube-dongle-pro-plus.rules" || fail "the udev rule is not the dongle's"
if command -v help2man >/dev/null && command -v man >/dev/null; then
  for p in "${programs[@]}"; do
    man -l "$prefix/share/man/man1/$p.1" 2>/dev/null | grep -q -- '--help' || fail "man page $p.1 has no --help"
  done
fi

echo "== the programs find their libraries in the prefix"
for p in "${programs[@]}"; do
  bin=$prefix/bin/$p
  runpath=$(readelf -d "$bin" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case $runpath in
    ''|'$ORIGIN/../lib') ;;
    *) fail "$p: RUNPATH $runpath" ;;
  esac
  libs=$(env -i ldd "$bin")
  if grep -q 'not found' <<<"$libs"; then fail "$p: $(grep 'not found' <<<"$libs")"; fi
  while read -r lib; do
    case $lib in "$prefix/bin/../lib/"*|"$prefix/lib/"*) ;; *) fail "$p loads $lib" ;; esac
  done < <(awk '/libtrevix_/ {print $3}' <<<"$libs")
done

echo "== each tool from the prefix"
for p in "${programs[@]}"; do
  out=$(as_user "$prefix/bin/$p" --help 2>&1) || fail "$p --help: exit $?"
  grep -q '^usage: \|^Usage: ' <<<"$out" || fail "$p --help shows no usage: $out"
done
has() { for p in "${programs[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }
if has trevix-iqgen && has trevix-demod; then
  as_user "$prefix/bin/trevix-iqgen" band.wav --seconds 2 --centre 145800000 \
    "tone:145805000:-20" "noise:-80" || fail "trevix-iqgen: exit $?"
  as_user "$prefix/bin/trevix-demod" band.wav --out audio.wav --mp3 audio.mp3 --mode usb \
    --tune 145804000 --quiet || fail "trevix-demod: exit $?"
  # 2 s of 24 kHz stereo 16-bit audio, less the chain's start-up.
  size=$(stat -c %s "$work/audio.wav" 2>/dev/null || echo 0)
  [ "$size" -gt 150000 ] || fail "trevix-demod wrote $size bytes of audio"
  [ -s "$work/audio.mp3" ] || fail "trevix-demod wrote no MP3"
  [ -s "$home/.cache/trevix-plus/fftw-wisdom" ] || fail "no FFT wisdom in ~/.cache/trevix-plus"
fi
if has trevix-fcd; then
  out=$(as_user "$prefix/bin/trevix-fcd" --emulate query 2>&1) || fail "trevix-fcd --emulate query: exit $?"
  grep -q '^FCDAPP' <<<"$out" || fail "trevix-fcd --emulate query: $out"
fi
recordings=$home/.local/share/trevix-plus/recordings
if has trevix-spectrum && [ -s "$work/band.wav" ]; then
  # The spectrum window over the recording, recording I/Q and MP3 as its buttons would.
  as_user "$prefix/bin/trevix-spectrum" band.wav --seconds 2 --screenshot spectrum.png \
    --record both >/dev/null 2>&1 || fail "trevix-spectrum: exit $?"
  [ -s "$work/spectrum.png" ] || fail "trevix-spectrum made no picture"
  iq=$(find "$recordings" -name 'Trevix+_*Z_145800kHz.wav' -size +500k 2>/dev/null)
  [ -n "$iq" ] || fail "no I/Q recording in $recordings: $(ls -la "$recordings" 2>&1)"
  [ -n "$iq" ] && { grep -q -a auxi "$iq" || fail "the I/Q recording has no auxi chunk"; }
  [ -n "$(find "$recordings" -name 'Trevix+_*Z.mp3' -size +1k 2>/dev/null)" ] ||
    fail "no MP3 recording in $recordings"
fi

echo "== the desktop entry"
desktop-file-validate "$source/packaging/trevixplus.desktop" || fail "desktop-file-validate (source)"
if [ -n "$has_program" ]; then
  entry=$prefix/share/applications/trevixplus.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
  [ "$exec_line" = "$prefix/bin/trevixplus" ] || fail "Exec=$exec_line"
  demo_line=$(sed -n '/^\[Desktop Action demo\]/,/^\[/ s/^Exec=//p' "$entry")
  [ "$demo_line" = "$prefix/bin/trevixplus --demo" ] || fail "the demo action's Exec=$demo_line"

  echo "== the program from its desktop entry, in demo mode"
  # The demo action's command line as the desktop would run it (no field codes in it).
  read -r -a command <<<"$demo_line"
  # A few seconds of the demo band, then the desktop's way to end a program: SIGTERM, which
  # closes the main window as the user would (the settings are saved), also while the first
  # start's output card window is open (a fresh home has no card configured).
  status=0
  as_user timeout --kill-after=20 --preserve-status --signal=TERM 6 "${command[@]}" >"$tmp/program.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$tmp/program.log"; fail "trevixplus --demo: exit $status"; }
  settings=$home/.config/trevix-plus/Trevix+.ini
  [ -s "$settings" ] || fail "no settings in ~/.config/trevix-plus: $(cat "$tmp/program.log")"
  # The close saved what the demo's first start set: the dongle at the band's 2 m group.
  grep -q '^PLLfreq=145800000' "$settings" 2>/dev/null || fail "the settings hold no demo dongle frequency"
  [ -d "$home/.local/share/trevix-plus/recordings" ] || fail "no ~/.local/share/trevix-plus/recordings"
fi

# Nothing was written beside the installed programs.
changed=$(find "$prefix/bin" -newer "$tmp/install.log" ! -type d)
[ -z "$changed" ] || fail "written into the prefix's bin folder: $changed"

if [ "$failures" -gt 0 ]; then
  echo "install test: $failures failures" >&2
  exit 1
fi
echo "install test: passed ($prefix)"
