#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Trevix+ needs.
# Idempotent: packages already present are left alone, and apt is not touched at all when
# nothing is missing. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev
  qt6-base-dev fonts-dejavu-core fonts-wine
  python3-numpy python3-scipy
  libmp3lame-dev sox mpg123 espeak-ng clang-14 libclang-rt-14-dev clang-format-14
  portaudio19-dev pulseaudio pulseaudio-utils libasound2-plugins
  xvfb xauth
  libhamlib-utils
  help2man desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
