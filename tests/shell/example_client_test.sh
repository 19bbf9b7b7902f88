#!/bin/sh
# Runs examples/zanq_client.c's program as an integrator would: a demo
# database, its qelm.ini, one command message through is_execute.
# Usage: example_client_test.sh ZANQ_CLIENT LIBZANQ_DLL ZANQ
set -eu
client=$1 lib=$2 zanq=$3
work=$(mktemp -d /tmp/zanq-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$zanq" init --db zanq.db --demo >/dev/null
"$zanq" ini --db zanq.db --out qelm.ini
printf '%s' '<Command serviceId="GetResult_Zan" cmdType="Request"><ExtendHeader/><Body><xmldata djid="42" yybh="1" operator="x"/></Body></Command>' >request.xml
reply=$("$client" "$lib" request.xml)
case $reply in
  *'code="1"'*'没有找到流水号：42相关的结算记录'*) ;;
  *) echo "unexpected reply: $reply" >&2; exit 1 ;;
esac
