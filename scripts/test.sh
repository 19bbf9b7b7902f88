#!/usr/bin/env bash
# Builds zanq with warnings as errors and runs the whole test suite.
#
# The database tests run on SQLite always. They also run on PostgreSQL
# through ODBC when ZANQ_TEST_ODBC holds a connect string, for example
#   ZANQ_TEST_ODBC='DSN=zanq_test;UID=zanq;PWD=...' ./scripts/test.sh
# (the DSN should set Protocol=7.4-2; see README.md); otherwise each
# PostgreSQL case is reported as skipped with the reason.
#
# ZANQ_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zanq_install_deps

build_dir=${ZANQ_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build_dir" -DZANQ_WERROR=ON
cmake --build "$build_dir" -j"$jobs"
if [ -z "${ZANQ_TEST_ODBC:-}" ]; then
  echo "note: ZANQ_TEST_ODBC not set: PostgreSQL tests will be skipped"
fi
cd "$build_dir"
ctest --output-on-failure -j"$jobs"
