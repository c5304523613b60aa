#!/usr/bin/env bash
# Installs every Debian package the build, the service and the tests need.
# Idempotent: packages already present are left alone; apt-get update runs
# only when something is missing. Package lists live in scripts/packages/*.txt
# (one package per line, '#' starts a comment).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# A line "PKG if-no-command CMD" asks for PKG only when CMD is not on PATH.
wanted=$(cat "$here"/packages/*.txt | sed -e 's/#.*//' | while read -r pkg cond cmd _; do
  [ -n "$pkg" ] || continue
  if [ "$cond" = if-no-command ] && command -v "$cmd" >/dev/null 2>&1; then continue; fi
  echo "$pkg"
done | sort -u)
missing=()
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "install-deps: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
