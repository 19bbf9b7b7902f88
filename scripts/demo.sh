#!/usr/bin/env bash
# Builds the zanq command and runs its main job on an embedded SQLite
# database under the build directory: creates the database with the schema
# and the demo data, then uses it.
#
# ZANQ_BUILD_DIR chooses the build directory (default: build);
# ZANQ_DEMO_DIR the working directory of the run (default: <build>/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zanq_install_deps

build_dir=${ZANQ_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build_dir"
cmake --build "$build_dir" -j"$jobs" --target zanq_cli

zanq=$build_dir/zanq
work=${ZANQ_DEMO_DIR:-$build_dir/demo}
mkdir -p "$work"
db=$work/zanq_demo.db

help=$("$zanq" --help 2>&1 || true)
has_command() { grep -qE "^[[:space:]]+$1([[:space:]]|$)" <<<"$help"; }

if has_command demo; then
  rm -f "$db"
  "$zanq" demo --db "$db"
elif has_command init; then
  rm -f "$db"
  init_help=$("$zanq" init --help 2>&1 || true)
  if grep -q -- "--demo" <<<"$init_help"; then
    "$zanq" init --db "$db" --demo
  else
    "$zanq" init --db "$db"
  fi
  echo "Created $db"
  if has_command ini; then
    "$zanq" ini --db "$db" --out "$work/qelm.ini"
    echo "Connection settings for it: $work/qelm.ini"
    cat "$work/qelm.ini"
  fi
else
  echo "This build of zanq has no database commands yet; it was built as $zanq:"
  "$zanq" --help || true
fi
