#!/usr/bin/env bash
# Builds the Debian package with Debian's own tools: `dpkg-buildpackage -us -uc`
# on a copy of the source tree (the files git tracks or would track), here or
# in a fresh Debian 12 root. Writes tessavo-service_<version>_<arch>.deb, its
# -dbgsym package, the .changes, .buildinfo, .dsc, the source tarball and the
# build log (.build) to build-package/ (or $PACKAGE_OUT_DIR); prints the
# package's path last.
#   PACKAGE_CLEAN_ROOT=1    build in a fresh Debian 12 root (packaging/debian_root.py,
#                           needs root) instead of on this machine
#   PACKAGE_BUILD_PATH=DIR  where the copy is built (an absolute folder that does
#                           not exist yet, left there afterwards; in the root
#                           with PACKAGE_CLEAN_ROOT)
#   PACKAGE_VERSION=1.0.1   build another version: a changelog entry for it is
#                           added to the copy
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=tessavo-service
out=$(realpath -m "${PACKAGE_OUT_DIR:-$root/build-package}")
work=$(mktemp -d "${TMPDIR:-/var/tmp}/tessavo-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

source="$work/$name"
mkdir "$source"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 cp -P --parents -t "$source")
if [ -n "${PACKAGE_VERSION:-}" ]; then
  changelog="$source/debian/changelog"
  { printf '%s (%s) stable; urgency=medium\n\n  * Built as version %s.\n\n -- %s  %s\n\n' \
      "$name" "$PACKAGE_VERSION" "$PACKAGE_VERSION" "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" \
      "$(date -R)"
    cat "$changelog"; } >"$work/changelog"
  mv "$work/changelog" "$changelog"
fi
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
rm -f "$out/${name}_${version}"[._]* "$out/${name}-dbgsym_${version}_"*
mkdir -p "$out"

if [ "${PACKAGE_CLEAN_ROOT:-0}" = 1 ]; then
  python3 "$root/packaging/debian_root.py" build --source "$source" \
    --build-path "${PACKAGE_BUILD_PATH:-/build/$name}" --out "$out"
else
  "$root/scripts/install-deps.sh"
  build_path=${PACKAGE_BUILD_PATH:-$work/build/$name}
  [ ! -e "$build_path" ] || { echo "package: $build_path exists" >&2; exit 1; }
  mkdir -p "$(dirname "$build_path")"
  mv "$source" "$build_path"
  log="$out/${name}_${version}_${arch}.build"
  (cd "$build_path" && dpkg-buildpackage -us -uc) >"$log" 2>&1 || { tail -n 60 "$log" >&2; exit 1; }
  find "$(dirname "$build_path")" -maxdepth 1 -type f \( -name "${name}_${version}[._]*" -o \
    -name "${name}-dbgsym_${version}_*" \) -exec cp -t "$out" {} +
fi
echo "$out/${name}_${version}_${arch}.deb"
