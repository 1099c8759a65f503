#!/usr/bin/env bash
# Regenerates the pictures in the README from the current build: runs the
# built hourbar on the sample log and renders the colour bulletin as a
# caller's ANSI terminal shows it, with ansilove (Debian package ansilove).
#
#   doc/render_pictures.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v ansilove >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -qq ansilove >/dev/null || { apt-get update -qq && apt-get install -y -qq ansilove >/dev/null; }
  else
    echo "ansilove is missing: apt-get install ansilove" >&2
    exit 1
  fi
fi

[ -x "$build/hourbar" ] || cmake --build "$build" --target hourbar
(cd examples && setsid "../$build/hourbar" /B SAMPLE /N Waypoint BBS /C /P </dev/null >/dev/null)
ansilove -q -t ans -o doc/sample-clr.png examples/SAMPLE.CLR >/dev/null
echo "wrote doc/sample-clr.png from examples/SAMPLE.CLR"
