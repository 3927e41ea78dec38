#!/bin/sh
# Opens the face in an ordinary browser as a preview, where it makes its own sound (a drum loop,
# pink noise, an audio file or the live input, through the page's script twin of the reverb):
# the page can be tried and worked on without building anything. It puts the shared scripts and
# the fonts beside the page first (scripts/place-face.sh, after npm ci when the fonts are not
# there yet), then opens editions/kest/web/index.html (or the full edition's page,
# editions/murr/web/index.html, with --murr), or prints its address when there is no display or
# with --print.
set -eu
cd "$(dirname "$0")/.."

print_only=no
edition=kest
for arg in "$@"; do
    case "$arg" in
        --print) print_only=yes ;;
        --murr) edition=murr ;;
        *) echo "Usage: scripts/preview.sh [--murr] [--print]" >&2; exit 2 ;;
    esac
done

if [ ! -d node_modules/@fontsource ]; then
    if ! command -v npm >/dev/null 2>&1; then
        echo "preview: npm is missing; run scripts/setup.sh first" >&2
        exit 1
    fi
    npm ci --no-audit --no-fund >&2
fi
scripts/place-face.sh

page="$(pwd)/editions/$edition/web/index.html"
address="file://$(printf '%s' "$page" | sed 's/ /%20/g')"

if [ "$print_only" = no ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    for opener in xdg-open sensible-browser chromium firefox; do
        if command -v "$opener" >/dev/null 2>&1; then
            echo "Opening $address"
            "$opener" "$address" >/dev/null 2>&1 &
            exit 0
        fi
    done
fi
echo "The preview page: $address"
echo "Open it in a browser (Chromium or Firefox); press Play for its sound."
