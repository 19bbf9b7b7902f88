#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one for
# the given number of seconds (default 60) on a copy of its seed corpus.
# Exits non-zero when a target finds a crash, a leak or a sanitizer report;
# the reproducer is left in build-fuzz/artifacts/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZANQ_BUILD_FUZZ=ON -DZANQ_BUILD_TESTS=OFF -DZANQ_BUILD_BENCH=OFF >/dev/null

status=0
for source in "$root"/fuzz/*_fuzz.cpp; do
  target="$(basename "$source" .cpp)"
  unit="${target%_fuzz}"
  cmake --build "$build" -j"${ZANQ_JOBS:-$(nproc)}" --target "$target"
  work="$build/corpus/$unit"
  mkdir -p "$work" "$build/artifacts"
  seeds=()
  [[ -d "$root/fuzz/corpus/$unit" ]] && seeds+=("$root/fuzz/corpus/$unit")
  dict=()
  [[ -f "$root/fuzz/$unit.dict" ]] && dict+=("-dict=$root/fuzz/$unit.dict")
  echo "== $target for ${seconds}s"
  # New inputs go to the working corpus (the first directory); the seeds in
  # the source tree stay as they are.
  if ! "$build/$target" "$work" "${seeds[@]}" "${dict[@]}" -max_total_time="$seconds" \
      -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$unit-"; then
    status=1
  fi
done
exit "$status"
