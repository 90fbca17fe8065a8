#!/usr/bin/env bash
# `cmake --install` puts the program, its desktop file and its icon where
# desktops look for them; the desktop file names the program and the icon.
# Usage: install_desktop_entry.sh <build-folder>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=$prefix/share/applications/zelto.desktop
[ -x "$prefix/bin/zelto" ] || { echo "bin/zelto not installed"; exit 1; }
[ -f "$desktop" ] || { echo "share/applications/zelto.desktop not installed"; exit 1; }
[ -f "$prefix/share/icons/hicolor/scalable/apps/zelto.svg" ] || { echo "icon not installed"; exit 1; }
grep -qx 'Exec=zelto %F' "$desktop" || { echo "the desktop file does not start zelto"; exit 1; }
grep -qx 'Icon=zelto' "$desktop" || { echo "the desktop file names another icon"; exit 1; }
grep -qx 'Type=Application' "$desktop" || { echo "the desktop file is not an application's"; exit 1; }
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
echo "install passed"
