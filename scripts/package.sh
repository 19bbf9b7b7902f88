#!/usr/bin/env bash
# Builds the Debian package of zanq (cpack -G DEB) in the shared build
# folder and checks it: unpacked into a clean folder tree, the `zanq` it
# puts on the PATH must run (its libraries resolve, --version answers, the
# demo claim lifecycle passes), and the shell library, its header and the
# pkg-config file are where a Debian system looks for them.
#
# ZANQ_BUILD_DIR, ZANQ_JOBS as for the other scripts (scripts/configure.sh).
# Prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# cpack finds the programs to package with `file`, their libraries with
# dpkg-shlibdeps (dpkg-dev).
zanq_install_deps file dpkg-dev

. scripts/configure.sh
zanq_configure >/dev/null
cmake --build "$build_dir" -j"$jobs"
(cd "$build_dir" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^#define ZANQ_VERSION "\(.*\)"/\1/p' "$build_dir/generated/zanq_version.h")
package=$(cd "$build_dir" && pwd)/zanq_${version}_$(dpkg --print-architecture).deb
[ -f "$package" ] || { echo "error: $package was not built" >&2; exit 1; }

tree=$(mktemp -d /tmp/zanq-package.XXXXXX)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$package" "$tree/root"

fail() { echo "package check: $*" >&2; exit 1; }
zanq=$(PATH="$tree/root/usr/bin:/usr/bin:/bin" command -v zanq)
[ "$zanq" = "$tree/root/usr/bin/zanq" ] || fail "no zanq on the PATH of the unpacked tree"
if ldd "$zanq" | grep -q "not found"; then
  ldd "$zanq" >&2
  fail "zanq needs libraries that are missing"
fi
# Every library zanq links is one the package's Depends names.
depends=$(dpkg-deb -f "$package" Depends)
for lib in libodbc libpugixml libsqlite3; do
  echo "$depends" | grep -q "$lib" || fail "Depends does not name $lib: $depends"
done
(cd "$tree" && env PATH="$tree/root/usr/bin:/usr/bin:/bin" zanq --version) ||
  fail "zanq --version failed"
(cd "$tree" && env PATH="$tree/root/usr/bin:/usr/bin:/bin" zanq demo >"$tree/demo.log") ||
  { tail -n 20 "$tree/demo.log" >&2; fail "zanq demo failed"; }
[ -f "$tree/root/usr/share/doc/zanq/README.md" ] || fail "README.md not installed"

if grep -q "^zanq_dll" <(cd "$build_dir" && cmake --build . --target help 2>/dev/null | sed 's/^\.\.\. //'); then
  multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
  lib=$(find "$tree/root/usr/lib" -name 'libzanq_dll.so*' | head -n 1)
  [ -n "$lib" ] || fail "libzanq_dll.so not installed"
  ls "$tree/root/usr/include/zanq/"*.h >/dev/null 2>&1 || fail "no header under /usr/include/zanq"
  pc_dir=$(dirname "$(find "$tree/root/usr/lib" -name zanq.pc | head -n 1)")
  [ -f "$pc_dir/zanq.pc" ] || fail "zanq.pc not installed"
  flags=$(PKG_CONFIG_LIBDIR="$pc_dir" pkg-config --cflags --libs zanq)
  echo "$flags" | grep -q -- "-lzanq_dll" || fail "pkg-config zanq gives '$flags'"
  include=$(PKG_CONFIG_LIBDIR="$pc_dir" pkg-config --variable=includedir zanq)
  ls "$include/zanq/"*.h >/dev/null 2>&1 || fail "pkg-config's includedir $include holds no zanq/"
  libdir=$(PKG_CONFIG_LIBDIR="$pc_dir" pkg-config --variable=libdir zanq)
  ls "$libdir"/libzanq_dll.so* >/dev/null 2>&1 || fail "pkg-config's libdir $libdir holds no libzanq_dll.so"
  case "${lib#"$tree/root"}" in
    /usr/lib/libzanq_dll.so* | /usr/lib/$multiarch/libzanq_dll.so*) ;;
    *) fail "libzanq_dll.so installed at ${lib#"$tree/root"}, outside the linker's folders" ;;
  esac
fi
echo "package check passed: $(basename "$package")"
echo "$package"
