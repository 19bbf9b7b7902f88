#!/usr/bin/env bash
# Builds the zanq command and runs its main job on an embedded SQLite
# database: creates the database with the schema, writes the connection
# settings the component reads (qelm.ini, qelm_zan.ini), and sends a command
# message through the message-bus entry, showing the reply.
#
# ZANQ_BUILD_DIR chooses the build directory (default: build);
# ZANQ_DEMO_DIR the working directory of the run (default: <build>/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zanq_install_deps

build_dir=${ZANQ_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$jobs" --target zanq_cli

zanq=$(cd "$build_dir" && pwd)/zanq
work=${ZANQ_DEMO_DIR:-$build_dir/demo}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$zanq" init --db zanq_demo.db
"$zanq" ini --db zanq_demo.db --out qelm.ini
cp qelm.ini qelm_zan.ini
echo "Connection settings: $PWD/qelm.ini"

cat > request.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Command serviceId="GetResult_Zan" cmdType="Request"><ExtendHeader><H name="msgType">2</H></ExtendHeader><Body><xmldata djid="1001" yybh="H001" operator="demo"/></Body></Command>
XML
echo "Request: GetResult_Zan for registration 1001"
echo "Reply:"
"$zanq" exec request.xml
echo "Request copy kept in: $PWD/log/$(ls log)"
