#!/usr/bin/env bash
# Builds zanq with warnings as errors and runs the whole test suite.
#
# The database tests run on SQLite always. They also run on PostgreSQL
# through ODBC when ZANQ_TEST_ODBC holds a connect string, for example
#   ZANQ_TEST_ODBC='DSN=zanq_test;UID=zanq;PWD=...' ./scripts/test.sh
# (the DSN should set Protocol=7.4-2; see README.md); otherwise each
# PostgreSQL case is reported as skipped with the reason.
#
# ZANQ_BUILD_DIR chooses the build directory (default: build), ZANQ_JOBS the
# build's and the tests' parallelism, ZANQ_BUILD_BENCH=ON builds the
# benchmarks too (see scripts/configure.sh: ./scripts/demo.sh shares the
# build).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zanq_install_deps

. scripts/configure.sh
zanq_configure
cmake --build "$build_dir" -j"$jobs"
if [ -z "${ZANQ_TEST_ODBC:-}" ]; then
  echo "note: ZANQ_TEST_ODBC not set: PostgreSQL tests will be skipped"
fi
cd "$build_dir"
ctest --output-on-failure -j"$jobs"
