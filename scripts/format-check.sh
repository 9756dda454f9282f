#!/usr/bin/env bash
# Checks that every C++ file in the repository is formatted as .clang-format says (clang-format
# 14, Debian 12's). Prints the files that differ and fails when there are any.
#   scripts/format-check.sh          check
#   scripts/format-check.sh --fix    reformat them in place
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "format-check: clang-format-14 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
differ=()
for f in "${files[@]}"; do
  if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then differ+=("$f"); fi
done
if [ ${#differ[@]} -eq 0 ]; then
  echo "format-check: ${#files[@]} files formatted"
  exit 0
fi
if [ "${1:-}" = "--fix" ]; then
  "$formatter" --style=file -i "${differ[@]}"
  echo "format-check: reformatted ${#differ[@]} files"
  exit 0
fi
printf 'format-check: not formatted as .clang-format says: %s\n' "${differ[@]}" >&2
echo "format-check: run scripts/format-check.sh --fix" >&2
exit 1
