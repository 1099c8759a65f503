#!/usr/bin/env bash
# Remakes the README's pictures of the web page from the current build: the
# page hourgraph writes for the sample log, as headless Chromium shows it.
#
#   doc/web-light.png  the page 1280 px wide in the light colours
#   doc/web-dark.png   the same under prefers-color-scheme: dark
#   doc/web-phone.png  the page in a phone's viewport, 390 px wide, dark
#
#   doc/render_web_pictures.sh [build-dir]
#
# Chromium is told the colour scheme by --blink-settings=preferredColorScheme
# (0 dark, 1 light). A headless window is never narrower than 500 px, so the
# phone's picture shows the page in an <iframe> of 390 x 844 inside it. Each
# picture is as tall as the page: a first run measures it (with a script in a
# copy of the page; the page itself has none), a second takes the picture.
# Run as root, it installs chromium when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 1; }

if ! command -v chromium >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    echo "installing: chromium"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium >/dev/null
  else
    echo "missing (run as root to install): chromium" >&2
    exit 1
  fi
fi

cmake --build "$build" --target hourgraph >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The whole sample: four weeks of January 1989.
"$build/hourgraph" --since=1989-01-01 --board="Waypoint BBS" --html="$work/calls.html" examples/CALLERS.LOG

browser() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  local sandbox=()
  [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root
  timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$profile" "${sandbox[@]}" "$@" \
    2>/dev/null
}

# page_height FILE WIDTH SCHEME: the height of the laid-out page in CSS pixels.
page_height() {
  sed 's|</body>|<script>document.body.setAttribute("data-height", document.documentElement.scrollHeight)</script></body>|' \
    "$1" >"$work/measure.html"
  browser --window-size="$2,800" --blink-settings=preferredColorScheme="$3" --dump-dom "file://$work/measure.html" |
    sed -n 's/.*data-height="\([0-9]*\)".*/\1/p'
}

# picture NAME WIDTH SCHEME
picture() {
  local height
  height=$(page_height "$work/calls.html" "$2" "$3")
  [ -n "$height" ] || { echo "$1: no height measured" >&2; exit 1; }
  browser --window-size="$2,$height" --blink-settings=preferredColorScheme="$3" \
    --screenshot="$PWD/doc/$1" "file://$work/calls.html" >/dev/null
  echo "wrote doc/$1 ($2 x $height)"
}

picture web-light.png 1280 1
picture web-dark.png 1280 0

# The phone: the page in an iframe of 390 x 844 CSS pixels, on a grey ground.
python3 - "$work/calls.html" "$work/phone.html" <<'EOF'
import html, sys
page = open(sys.argv[1], encoding='utf-8').read()
open(sys.argv[2], 'w', encoding='utf-8').write(
    '<!DOCTYPE html><html><head><title>phone</title></head>'
    '<body style="margin:0;background:#808080">'
    '<iframe style="border:0;display:block;margin:8px auto" width="390" height="844" srcdoc="'
    + html.escape(page, quote=True) + '"></iframe></body></html>')
EOF
browser --window-size=500,860 --blink-settings=preferredColorScheme=0 \
  --screenshot="$PWD/doc/web-phone.png" "file://$work/phone.html" >/dev/null
echo "wrote doc/web-phone.png (500 x 860, the page 390 x 844)"
