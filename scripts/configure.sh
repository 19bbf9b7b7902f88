# Sourced by the build scripts: chooses the build directory and the build's
# parallelism and configures the build there, with the same flags whichever
# script runs first, so that ./scripts/demo.sh and ./scripts/test.sh share
# one build and neither rebuilds what the other built.
#
#   ZANQ_BUILD_DIR    build directory (default: build)
#   ZANQ_JOBS         parallel build jobs (default: the number of processors)
#   ZANQ_BUILD_BENCH  ON to build the benchmarks of bench/ as well (default:
#                     whatever the build directory was configured with, OFF
#                     for a new one)
#   ZANQ_DEBUG_INFO   OFF to build without debug information (CI: a third
#                     less compile and link time); default ON

build_dir=${ZANQ_BUILD_DIR:-build}
jobs=${ZANQ_JOBS:-$(nproc 2>/dev/null || echo 4)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "error: ZANQ_JOBS must be a positive whole number, not '$jobs'" >&2
  exit 2
fi

zanq_configure() {
  local args=(-S . -B "$build_dir" -DZANQ_WERROR=ON)
  if [ -n "${ZANQ_BUILD_BENCH:-}" ]; then
    args+=("-DZANQ_BUILD_BENCH=$ZANQ_BUILD_BENCH")
  fi
  if [ "${ZANQ_DEBUG_INFO:-ON}" = OFF ]; then
    args+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
  fi
  cmake "${args[@]}" "$@"
}
