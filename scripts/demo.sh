#!/usr/bin/env bash
# Builds the zanq command and runs its main job, the demo claim lifecycle:
# on a new SQLite database seeded with demo data (two hospitals, a family of
# four, catalogs, outpatient and inpatient policies), an outpatient visit and
# an inpatient stay each go through registration, cost upload,
# pre-settlement, settlement and refund, every request a command message sent
# through is_execute. Exits non-zero when a step does not answer as expected.
#
# ZANQ_BUILD_DIR chooses the build directory (default: build) and ZANQ_JOBS
# the build's parallelism (see scripts/configure.sh: ./scripts/test.sh
# shares the build); ZANQ_DEMO_DIR the working directory of the run
# (default: <build>/demo),
# which keeps the database, the INI files and the request copies (log/).
# Extra arguments go to `zanq demo` (e.g. --verbose).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zanq_install_deps

. scripts/configure.sh
zanq_configure >/dev/null
cmake --build "$build_dir" -j"$jobs" --target zanq_cli

zanq=$(cd "$build_dir" && pwd)/zanq
work=${ZANQ_DEMO_DIR:-$build_dir/demo}
rm -rf "$work"
mkdir -p "$work"

"$zanq" demo --db "$work/zanq_demo.db" "$@"
