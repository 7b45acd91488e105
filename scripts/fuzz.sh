#!/usr/bin/env bash
# Builds fuzz targets of tests/fuzz/ as libFuzzer programs and runs each for a
# while over a working corpus that starts from the target's seeds.
#
# Usage: scripts/fuzz.sh [seconds per target] [target...]
#   no target: every fuzz_*.cpp of tests/fuzz/; seconds default to 60.
#
# Installs what the build needs first (scripts/deps.sh, then clang and its
# libFuzzer runtime), builds into build-fuzz/, keeps each target's corpus in
# build-fuzz/corpus/<target>/ and any crashing input in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

secs="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

bash scripts/deps.sh
# Debian 12's clang is clang 14; libFuzzer comes with its runtime package.
missing=()
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DOVIK_SANITIZE=ON -DOVIK_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}"

mkdir -p "$build/crashes"
# Every target runs, also after one found a crash; the script fails at the
# end, naming those that did.
crashed=()
for t in "${targets[@]}"; do
  echo "== $t (${secs} s)"
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  # The seeds: folders are read as they are, single files are copied into
  # the working corpus (libFuzzer takes folders only).
  dirs=()
  while IFS= read -r seed; do
    [ -z "$seed" ] && continue
    if [ -d "$seed" ]; then
      dirs+=("$seed")
    elif [ -f "$seed" ]; then
      cp -f "$seed" "$corpus/"
    fi
  done < "$build/tests/fuzz/$t.seeds"
  if ! QT_QPA_PLATFORM=offscreen "$build/tests/fuzz/$t" -max_total_time="$secs" \
    -artifact_prefix="$build/crashes/$t-" "$corpus" "${dirs[@]}"; then
    crashed+=("$t")
  fi
done
if [ ${#crashed[@]} -gt 0 ]; then
  echo "Crashed: ${crashed[*]} (inputs in $build/crashes/)"
  exit 1
fi
