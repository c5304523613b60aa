#!/usr/bin/env bash
# Builds the Debian package tessavo-service_<version>_<arch>.deb from a clean
# Release build in build-package/ (or $PACKAGE_BUILD_DIR) and writes it to
# that folder (or $PACKAGE_OUT_DIR); prints the package's path last.
# The run-time dependencies come from dpkg-shlibdeps: the program and the
# libcurl module (catalogue updates, downloads) give Depends; the GTK panels
# and CUPS printer modules, loaded only to print or show a panel, Recommends.
#   PACKAGE_VERSION=1.0.1   build another version than the project's
#   PACKAGE_KEEP_BUILD=1    reuse the build folder (no clean build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=$(realpath -m "${PACKAGE_BUILD_DIR:-$root/build-package}")
out=$(realpath -m "${PACKAGE_OUT_DIR:-$build}")
name=tessavo-service

[ "${PACKAGE_KEEP_BUILD:-0}" = 1 ] || rm -rf "$build"
# Debian's build flags with all hardening (stack protector, fortified libc
# calls, PIE, read-only relocations bound at start), read by a first configure.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"  # CMake does not read CPPFLAGS
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSAVO_WERROR=ON -DTESSAVO_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DTESSAVO_VERSION_OVERRIDE="${PACKAGE_VERSION:-}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessavo_package_files
version=$("$build/tessavo-service" --version | awk '{print $2}')
if [ -z "${PACKAGE_VERSION:-}" ]; then
  logged=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$root/packaging/changelog")
  [ "$logged" = "$version" ] || { echo "package: packaging/changelog starts with $logged, not $version" >&2; exit 1; }
fi
arch=$(dpkg --print-architecture)

stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" >/dev/null
# Stripped as dh_strip does: no symbols beyond the dynamic ones, no comment or note sections.
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/$name"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/lib/$name"/*.so
mkdir -p "$stage/DEBIAN"
install -m 0755 "$root/packaging/postinst" "$root/packaging/postrm" "$stage/DEBIAN/"

# dpkg-shlibdeps works in a source package's layout: a control file naming the package.
shlibs_work="$build/shlibdeps"
rm -rf "$shlibs_work"
mkdir -p "$shlibs_work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$shlibs_work/debian/control"
modules="$stage/usr/lib/$name"
substvars=$(cd "$shlibs_work" && dpkg-shlibdeps -O \
  -dDepends -e"$stage/usr/bin/$name" -e"$modules/libtessavo_curl_get.so" \
  -dRecommends -e"$modules/libtessavo_gtk_panels.so" -e"$modules/libtessavo_cups_printer.so" 2>"$shlibs_work/warnings")
grep -v 'useless dependency\|were not linked against' "$shlibs_work/warnings" >&2 || true
depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$substvars")
recommends=$(sed -n 's/^shlibs:Recommends=//p' <<<"$substvars")
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
{
  echo "Package: $name"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: Tessavo team <team@tessavo.invalid>"
  echo "Installed-Size: $installed_size"
  echo "Depends: $depends"
  [ -z "$recommends" ] || echo "Recommends: $recommends"
  echo "Section: misc"
  echo "Priority: optional"
  echo "Description: local service of the Tessavo label and card printing editor"
  echo " The companion service that the Tessavo editor in the browser calls on"
  echo " http://localhost:3210: the paper product catalogue and its updates from"
  echo " the catalogue server, picture material and templates, printing through"
  echo " the system printing service, and saving project files."
  echo " ."
  echo " It runs as a systemd user unit, started with each user's graphical"
  echo " session. Printing needs CUPS, the print and save dialogs GTK 3."
} >"$stage/DEBIAN/control"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out"
deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
