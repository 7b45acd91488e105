#!/usr/bin/env bash
# Builds fuzz targets of tests/fuzz/ as libFuzzer programs and runs each for a
# while over a working corpus that starts from the target's seeds.
#
# Usage: scripts/fuzz.sh [seconds per target] [target...]
#        scripts/fuzz.sh --build-only [target...]
#   no target: every fuzz_*.cpp of tests/fuzz/; seconds default to 60.
#   --build-only builds the targets and runs none (what CI does, so a header
#   the fuzzing compiler cannot take shows there).
#
# Installs what the build needs first (scripts/deps.sh, then clang and its
# libFuzzer runtime), builds into build-fuzz/ with JOBS parallel jobs (by
# default one per core), keeps each target's corpus in
# build-fuzz/corpus/<target>/ and any crashing input in build-fuzz/crashes/.
#
# Each target is built on its own: one that does not build is named at the
# end and the others still run. The script ends with status 1 when a target
# did not build or crashed.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
secs=60
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
elif [ $# -gt 0 ]; then
  secs="$1"
  shift
fi
case "$secs" in
  '' | *[!0-9]*) echo "fuzz.sh: seconds must be a whole number, not '$secs'" >&2; exit 2 ;;
esac
jobs="${JOBS:-$(nproc)}"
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
# First all targets in one go, so their sources compile side by side; what
# failed there is left to each target's own build below, which shows its
# errors (build-fuzz/build-<target>.log keeps them).
cmake --build "$build" -j "$jobs" --target "${targets[@]}" -- -k 0 >"$build/build-all.log" 2>&1 || true
built=()
unbuilt=()
for t in "${targets[@]}"; do
  if cmake --build "$build" -j "$jobs" --target "$t" >"$build/build-$t.log" 2>&1; then
    built+=("$t")
  else
    cat "$build/build-$t.log"
    echo "== $t does not build"
    unbuilt+=("$t")
  fi
done

report() {
  local status=0
  if [ ${#unbuilt[@]} -gt 0 ]; then
    echo "Did not build: ${unbuilt[*]}"
    status=1
  fi
  if [ ${#crashed[@]} -gt 0 ]; then
    echo "Crashed: ${crashed[*]} (inputs in $build/crashes/)"
    status=1
  fi
  return $status
}

crashed=()
if [ "$build_only" -eq 1 ]; then
  [ ${#unbuilt[@]} -eq 0 ] && echo "Built: ${built[*]}"
  report
  exit $?
fi

mkdir -p "$build/crashes"
# Every target that built runs, also after one found a crash; the script
# fails at the end, naming those that did.
for t in "${built[@]}"; do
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
report
